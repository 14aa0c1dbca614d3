#include "converter/video/ffmpeg/FfVideoFile.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "converter/video/ffmpeg/RiffExtents.h"

namespace quon::video {
namespace {

const char* DemuxerName(FfVideoFile::Container container) {
  return container == FfVideoFile::Container::kAvi ? "avi" : "mov";
}

// A decoder that reports this many failures in a row has nothing more to give.
constexpr int kMaxBrokenPictures = 64;

// Bit-exact, so that every machine makes the same database from a YUV clip.
constexpr int kScaleFlags = SWS_POINT | SWS_BITEXACT | SWS_ACCURATE_RND;

std::int64_t RoundDown(std::int64_t value, std::int64_t step) { return value / step * step; }
std::int64_t RoundUp(std::int64_t value, std::int64_t step) { return (value + step - 1) / step * step; }

}  // namespace

FfVideoFile::~FfVideoFile() {
  Close();
  sws_freeContext(sws_);
  sws_freeContext(areaSws_);
}

void FfVideoFile::QuietLogs() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

bool FfVideoFile::IsFileAccessError(int error) {
  return error == AVERROR(ENOENT) || error == AVERROR(EACCES) || error == AVERROR(EPERM) ||
         error == AVERROR(EBUSY) || error == AVERROR(EISDIR) || error == AVERROR(ENOTDIR);
}

bool FfVideoFile::DemuxerAvailable(Container container) {
  return av_find_input_format(DemuxerName(container)) != nullptr;
}

int FfVideoFile::Open(const std::string& path, Container container) {
  Close();
  QuietLogs();
  path_ = path;
  container_ = container;
  std::error_code error;
  if (std::filesystem::is_directory(path_, error)) return AVERROR(EISDIR);
  const int result = OpenFormat();
  if (result < 0) {
    Close();
    return result;
  }
  const std::uint64_t fileSize = std::filesystem::file_size(path_, error);
  if (!error) {
    // A movie's sample table lists every sample; an AVI file cut short has
    // lost its index, which follows the pictures, but not its lists' sizes.
    cutShort_ = IndexRunsPastEnd(fileSize);
    std::ifstream file(path_, std::ios::binary);
    if (!cutShort_ && container == Container::kAvi && file) cutShort_ = MoviListRunsPastEnd(file, fileSize);
  }
  return 0;
}

bool FfVideoFile::IndexRunsPastEnd(std::uint64_t fileSize) const {
  AVStream* stream = format_->streams[streamIndex_];
  const int entries = avformat_index_get_entries_count(stream);
  for (int i = 0; i < entries; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
    if (entry != nullptr && entry->pos >= 0 && std::uint64_t(entry->pos) + std::uint64_t(entry->size) > fileSize)
      return true;
  }
  return false;
}

int FfVideoFile::OpenFormat() {
  const AVInputFormat* demuxer = av_find_input_format(DemuxerName(container_));
  if (demuxer == nullptr) return AVERROR_DEMUXER_NOT_FOUND;
  int result = avformat_open_input(&format_, path_.c_str(), demuxer, nullptr);
  if (result < 0) {
    format_ = nullptr;  // freed by avformat_open_input on failure
    return result;
  }
  result = avformat_find_stream_info(format_, nullptr);
  if (result < 0) return result;
  result = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (result < 0) return result;
  streamIndex_ = result;
  const AVCodecParameters* par = format_->streams[streamIndex_]->codecpar;
  if (width_ == 0 && height_ == 0) {  // the size is the one of the first open
    width_ = par->width;
    height_ = par->height;
  }
  if (width_ <= 0 || height_ <= 0) return AVERROR_INVALIDDATA;
  return 0;
}

int FfVideoFile::OpenDecoder() {
  if (format_ == nullptr) return AVERROR(EINVAL);
  FreeDecoder();
  const AVCodecParameters* par = format_->streams[streamIndex_]->codecpar;
  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  if (decoder == nullptr) return AVERROR_DECODER_NOT_FOUND;
  codec_ = avcodec_alloc_context3(decoder);
  packet_ = av_packet_alloc();
  current_ = av_frame_alloc();
  ahead_ = av_frame_alloc();
  if (codec_ == nullptr || packet_ == nullptr || current_ == nullptr || ahead_ == nullptr) {
    FreeDecoder();
    return AVERROR(ENOMEM);
  }
  int result = avcodec_parameters_to_context(codec_, par);
  if (result >= 0) {
    codec_->pkt_timebase = format_->streams[streamIndex_]->time_base;
    result = avcodec_open2(codec_, decoder, nullptr);
  }
  if (result < 0) {
    FreeDecoder();
    return result;
  }
  aheadValid_ = DecodeInto(ahead_);
  return 0;
}

void FfVideoFile::FreeDecoder() {
  avcodec_free_context(&codec_);
  av_packet_free(&packet_);
  av_frame_free(&current_);
  av_frame_free(&ahead_);
  demuxEnded_ = false;
  decoderDrained_ = false;
  aheadValid_ = false;
  pictureIndex_ = -1;
}

void FfVideoFile::FreeFormat() {
  avformat_close_input(&format_);
  streamIndex_ = -1;
}

void FfVideoFile::Close() {
  FreeDecoder();
  FreeFormat();
  width_ = 0;
  height_ = 0;
  cutShort_ = false;
  neededArea_ = {};
}

AVRational FfVideoFile::TimeBase() const {
  if (format_ == nullptr) return AVRational{0, 1};
  return format_->streams[streamIndex_]->time_base;
}

std::int64_t FfVideoFile::HeaderFrameCount() const {
  if (format_ == nullptr) return 0;
  return std::max<std::int64_t>(0, format_->streams[streamIndex_]->nb_frames);
}

std::int64_t FfVideoFile::Duration() const {
  if (format_ == nullptr) return -1;
  const AVStream* stream = format_->streams[streamIndex_];
  if (stream->duration != AV_NOPTS_VALUE && stream->duration >= 0) return stream->duration;
  if (format_->duration != AV_NOPTS_VALUE && format_->duration >= 0 && stream->time_base.num > 0)
    return av_rescale_q(format_->duration, AV_TIME_BASE_Q, stream->time_base);
  return -1;
}

int FfVideoFile::ScanPackets(std::vector<std::int64_t>* times, std::int64_t* packetCount) {
  if (times != nullptr) times->clear();
  if (packetCount != nullptr) *packetCount = 0;
  if (format_ == nullptr) return AVERROR(EINVAL);
  FreeDecoder();
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return AVERROR(ENOMEM);
  while (av_read_frame(format_, packet) >= 0) {
    if (packet->stream_index == streamIndex_ && (packet->flags & AV_PKT_FLAG_CORRUPT) == 0) {
      if (packetCount != nullptr) ++*packetCount;
      if (times != nullptr && packet->pts != AV_NOPTS_VALUE && (packet->flags & AV_PKT_FLAG_DISCARD) == 0)
        times->push_back(packet->pts);
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  if (times != nullptr) {
    std::sort(times->begin(), times->end());
    times->erase(std::unique(times->begin(), times->end()), times->end());
  }
  FreeFormat();
  return OpenFormat();
}

int FfVideoFile::Restart() {
  if (path_.empty()) return AVERROR(EINVAL);
  FreeDecoder();
  FreeFormat();
  int result = OpenFormat();
  if (result >= 0) result = OpenDecoder();
  return result;
}

// Decodes the next picture of the video stream into `frame`. Packets of other
// streams are dropped, packets the decoder refuses are skipped, and at the end
// of the file the decoder is drained of its delayed pictures.
bool FfVideoFile::DecodeInto(AVFrame* frame) {
  if (codec_ == nullptr) return false;
  av_frame_unref(frame);
  int brokenPictures = 0;
  for (;;) {
    const int received = avcodec_receive_frame(codec_, frame);
    if (received >= 0) return true;
    if (received == AVERROR_EOF) return false;
    if (received != AVERROR(EAGAIN)) {
      // A broken picture: go on with the next, unless the decoder only fails.
      if (++brokenPictures > kMaxBrokenPictures) return false;
      continue;
    }
    if (decoderDrained_) return false;
    if (demuxEnded_) {
      avcodec_send_packet(codec_, nullptr);
      decoderDrained_ = true;
      continue;
    }
    if (av_read_frame(format_, packet_) < 0) {
      demuxEnded_ = true;
      continue;
    }
    // A packet the file ends inside of would decode into a damaged picture.
    if (packet_->stream_index == streamIndex_ && (packet_->flags & AV_PKT_FLAG_CORRUPT) == 0)
      avcodec_send_packet(codec_, packet_);
    av_packet_unref(packet_);
  }
}

bool FfVideoFile::Advance() {
  if (!aheadValid_) return false;
  std::swap(current_, ahead_);
  ++pictureIndex_;
  aheadValid_ = DecodeInto(ahead_);
  return true;
}

std::int64_t FfVideoFile::TimeOf(const AVFrame* frame, std::int64_t fallbackIndex) const {
  if (frame->best_effort_timestamp != AV_NOPTS_VALUE) return frame->best_effort_timestamp;
  if (frame->pts != AV_NOPTS_VALUE) return frame->pts;
  return fallbackIndex;
}

std::int64_t FfVideoFile::CurrentTime() const {
  if (pictureIndex_ < 0) return -1;
  return TimeOf(current_, pictureIndex_);
}

std::int64_t FfVideoFile::AheadTime() const {
  if (!aheadValid_) return -1;
  return TimeOf(ahead_, pictureIndex_ + 1);
}

bool FfVideoFile::ReordersPictures() const { return codec_ != nullptr && codec_->has_b_frames > 0; }

std::int64_t FfVideoFile::LastPacketTimeAtOrBefore(std::int64_t time) const {
  if (format_ == nullptr) return -1;
  AVStream* stream = format_->streams[streamIndex_];
  const AVIndexEntry* entry =
      avformat_index_get_entry_from_timestamp(stream, time, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
  return entry != nullptr && entry->timestamp <= time ? entry->timestamp : -1;
}

std::int64_t FfVideoFile::IndexedPackets() const {
  if (format_ == nullptr) return 0;
  return avformat_index_get_entries_count(format_->streams[streamIndex_]);
}

bool FfVideoFile::ConvertCurrent(std::uint8_t* dst, std::ptrdiff_t stride) {
  if (pictureIndex_ < 0 || current_->width <= 0 || current_->height <= 0) return false;
  FrameArea area;
  if (CroppableArea(&area)) return ConvertArea(area, dst, stride);
  sws_ = sws_getCachedContext(sws_, current_->width, current_->height,
                              static_cast<AVPixelFormat>(current_->format), width_, height_,
                              AV_PIX_FMT_BGR24, kScaleFlags, nullptr, nullptr, nullptr);
  if (sws_ == nullptr) return false;
  std::uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(stride), 0, 0, 0};
  return sws_scale(sws_, current_->data, current_->linesize, 0, current_->height, planes,
                   strides) == height_;
}

// The needed area, grown to whole chroma samples and even rows and columns
// and cut to the picture, when converting it alone gives the very pixels the
// whole conversion would: the picture keeps its size (no scaling, so each
// pixel depends only on its own samples and those of its chroma sample) and
// its planes can be entered at a byte offset (no palette, no bit packing).
bool FfVideoFile::CroppableArea(FrameArea* area) const {
  const FrameArea& need = neededArea_;
  if (need.width <= 0 || need.height <= 0) return false;
  if (current_->width != width_ || current_->height != height_) return false;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(current_->format));
  if (desc == nullptr ||
      (desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)) != 0)
    return false;
  const std::int64_t alignX = std::max(2, 1 << desc->log2_chroma_w);
  const std::int64_t alignY = std::max(2, 1 << desc->log2_chroma_h);
  const std::int64_t left = RoundDown(std::max(0, need.left), alignX);
  const std::int64_t top = RoundDown(std::max(0, need.top), alignY);
  const std::int64_t right = std::min<std::int64_t>(width_, RoundUp(std::int64_t{need.left} + need.width, alignX));
  const std::int64_t bottom = std::min<std::int64_t>(height_, RoundUp(std::int64_t{need.top} + need.height, alignY));
  if (right <= left || bottom <= top) return false;
  *area = FrameArea{int(left), int(top), int(right - left), int(bottom - top)};
  return true;
}

// Converts only `area` (from CroppableArea) of the current picture into the
// same place of dst, by pointing a scaler of the area's size at its first
// samples in every plane.
bool FfVideoFile::ConvertArea(const FrameArea& area, std::uint8_t* dst, std::ptrdiff_t stride) {
  const AVPixelFormat format = static_cast<AVPixelFormat>(current_->format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  areaSws_ = sws_getCachedContext(areaSws_, area.width, area.height, format, area.width, area.height,
                                  AV_PIX_FMT_BGR24, kScaleFlags, nullptr, nullptr, nullptr);
  if (areaSws_ == nullptr) return false;
  const std::uint8_t* planes[4] = {};
  int strides[4] = {};
  bool placed[4] = {};
  for (int p = 0; p < 4; ++p) {
    planes[p] = current_->data[p];
    strides[p] = current_->linesize[p];
  }
  for (int c = 0; c < desc->nb_components; ++c) {
    const AVComponentDescriptor& comp = desc->comp[c];
    if (placed[comp.plane] || planes[comp.plane] == nullptr) continue;
    // Components 1 and 2 are the chroma of YUV formats; RGB formats have no
    // subsampling, so their shifts are 0.
    const bool chroma = c == 1 || c == 2;
    const std::int64_t x = chroma ? area.left >> desc->log2_chroma_w : area.left;
    const std::int64_t y = chroma ? area.top >> desc->log2_chroma_h : area.top;
    planes[comp.plane] += y * strides[comp.plane] + x * comp.step;
    placed[comp.plane] = true;
  }
  std::uint8_t* out[4] = {dst + area.top * stride + std::ptrdiff_t(area.left) * 3, nullptr, nullptr, nullptr};
  int outStrides[4] = {static_cast<int>(stride), 0, 0, 0};
  return sws_scale(areaSws_, planes, strides, 0, area.height, out, outStrides) == area.height;
}

}  // namespace quon::video

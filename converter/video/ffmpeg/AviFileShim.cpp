#include "converter/video/ffmpeg/AviFileShim.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

extern "C" {
#include <libavutil/error.h>
}

#include "platform/dib/BitmapInfoHeader.h"

namespace quon::video {
namespace {

std::uint32_t OpenErrorToAvi(int error) {
  if (FfVideoFile::IsFileAccessError(error)) return avierr::kFileOpen;
  // A file that ends inside its own header is no AVI either.
  if (error == AVERROR_INVALIDDATA || error == AVERROR_EOF) return avierr::kBadFormat;
  if (error == AVERROR(ENOMEM)) return avierr::kMemory;
  if (error == AVERROR(EIO)) return avierr::kFileRead;
  if (error == AVERROR_STREAM_NOT_FOUND) return avierr::kNoData;
  return avierr::kError;
}

}  // namespace

std::uint32_t AviFileShim::Open(const std::string& path) {
  Release();
  const int result = file_.Open(path, FfVideoFile::Container::kAvi);
  return result < 0 ? OpenErrorToAvi(result) : avierr::kOk;
}

std::uint32_t AviFileShim::StreamInfo(AviStreamInfo* info) {
  if (!file_.IsOpen()) return avierr::kError;
  const AVRational base = file_.TimeBase();
  info->scale = base.num > 0 ? std::uint32_t(base.num) : 0;
  info->rate = base.den > 0 ? std::uint32_t(base.den) : 0;
  std::int64_t length = file_.HeaderFrameCount();
  if (length == 0 && file_.ScanPackets(nullptr, &length) < 0) return OpenErrorToAvi(AVERROR_INVALIDDATA);
  info->length = std::uint32_t(std::min<std::int64_t>(length, std::numeric_limits<std::uint32_t>::max()));
  return avierr::kOk;
}

std::uint32_t AviFileShim::GetFrameOpen() {
  if (!file_.IsOpen()) return avierr::kError;
  const int result = file_.OpenDecoder();
  if (result == AVERROR_DECODER_NOT_FOUND) return avierr::kNoCompressor;
  if (result < 0) return avierr::kError;
  dibPicture_ = -1;
  const std::uint64_t stride = DibStride(std::uint64_t(file_.Width()), 24);
  const std::uint64_t imageSize = stride * std::uint64_t(file_.Height());
  if (imageSize > std::numeric_limits<std::uint32_t>::max() - kBitmapHeaderSize) return avierr::kMemory;
  try {
    dib_.assign(kBitmapHeaderSize + imageSize, 0);
  } catch (const std::bad_alloc&) {
    dib_.clear();
    return avierr::kMemory;
  }
  BitmapInfoHeader header;
  header.biSize = kBitmapHeaderSize;
  header.biWidth = file_.Width();
  header.biHeight = file_.Height();
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = kBiRgb;
  header.biSizeImage = std::uint32_t(imageSize);
  WriteBitmapHeader(header, dib_.data());
  decoderOpen_ = true;
  return avierr::kOk;
}

std::span<const std::uint8_t> AviFileShim::GetFrame(std::uint32_t index) {
  if (!decoderOpen_) return {};
  // Frame i is the picture at stream position i (the time base is one
  // frame): a dropped frame, an empty chunk with no picture of its own,
  // shows the picture before it. Going back needs the file from its start.
  const std::int64_t position = index;
  if (file_.PictureIndex() > 0 && file_.CurrentTime() > position) {
    dibPicture_ = -1;
    if (file_.Restart() < 0) {
      decoderOpen_ = false;
      return {};
    }
  }
  if (file_.PictureIndex() < 0 && !file_.Advance()) return {};
  // Pictures on the way are decoded, never converted.
  while (file_.HasPictureAhead() && file_.AheadTime() <= position) file_.Advance();
  // Frames the file lacks are not the last picture once more: the pictures
  // ended before this frame in a file cut short, or more than a frame before
  // it in a whole file (a header one frame long still converts), or this
  // frame's own packet gave no picture (it cannot be decoded).
  const std::int64_t shown = file_.CurrentTime();
  const std::int64_t promisedWithoutPicture = file_.IsCutShort() ? 0 : 1;
  if (!file_.HasPictureAhead() && position > shown + promisedWithoutPicture) return {};
  if (!file_.ReordersPictures() && file_.LastPacketTimeAtOrBefore(position) > shown) return {};
  if (dibPicture_ != file_.PictureIndex()) {
    // The decoder gives rows top-down; the DIB stores them bottom-up, so the
    // conversion writes from the last stored row upwards.
    const size_t stride = size_t(DibStride(std::uint64_t(file_.Width()), 24));
    std::uint8_t* lastRow = dib_.data() + kBitmapHeaderSize + (size_t(file_.Height()) - 1) * stride;
    if (!file_.ConvertCurrent(lastRow, -std::ptrdiff_t(stride))) return {};
    dibPicture_ = file_.PictureIndex();
  }
  return dib_;
}

void AviFileShim::SetNeededArea(const FrameArea& area) {
  file_.SetNeededArea(area);
  dibPicture_ = -1;  // converted for another area
}

void AviFileShim::Release() {
  file_.Close();
  decoderOpen_ = false;
  dibPicture_ = -1;
  dib_.clear();
}

}  // namespace quon::video

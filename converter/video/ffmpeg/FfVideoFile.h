#pragma once
// One video file opened through FFmpeg with the container's demuxer forced
// (never probed), decoded strictly in order, one picture always kept decoded
// ahead so that the end of the stream is known before it is reached.
// Pictures convert to packed BGR24 at the size the stream had at open time.
// Both reader façades (AVIFile-like, movie-like) stand on this class.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "converter/video/frame/FramePixels.h"

extern "C" {
#include <libavutil/rational.h>
}

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace quon::video {

class FfVideoFile {
 public:
  enum class Container { kAvi, kMov };

  FfVideoFile() = default;
  ~FfVideoFile();
  FfVideoFile(const FfVideoFile&) = delete;
  FfVideoFile& operator=(const FfVideoFile&) = delete;

  // Quietens FFmpeg's own logging once per process (errors only).
  static void QuietLogs();
  // Whether an Open result means the file itself could not be opened
  // (missing, a folder, no permission) rather than not being a video.
  static bool IsFileAccessError(int error);
  // True when this FFmpeg build has the container's demuxer.
  static bool DemuxerAvailable(Container container);

  // Opens the file and picks its best video stream. 0, or a negative AVERROR:
  // the open's or the stream search's own, AVERROR_STREAM_NOT_FOUND when the
  // file has no video stream.
  int Open(const std::string& path, Container container);
  // Finds and opens the stream's decoder and decodes the first picture ahead.
  // 0, AVERROR_DECODER_NOT_FOUND, or the decoder's error.
  int OpenDecoder();
  void Close();
  bool IsOpen() const { return format_ != nullptr; }
  // True when the container places picture data past the end of the file
  // (a sample its index lists, or an AVI's "movi" list, runs beyond the
  // file's last byte): the file was cut short, and pictures it lacks are
  // missing, not merely promised by a header that counts one too many.
  bool IsCutShort() const { return cutShort_; }

  int Width() const { return width_; }
  int Height() const { return height_; }
  AVRational TimeBase() const;
  // The container's frame count (an AVI's stream header length); 0 when unknown.
  std::int64_t HeaderFrameCount() const;
  // Duration in time-base units: the stream's, else the file's; -1 when unknown.
  std::int64_t Duration() const;
  // Reads every packet of the video stream without decoding: the sorted
  // presentation times of those that are shown, and the number of all its
  // packets (either out may be null). A packet the file ends inside of is
  // not the file's: it holds part of a picture only. The file is then reopened at its
  // start (the decoder must be opened afterwards).
  int ScanPackets(std::vector<std::int64_t>* times, std::int64_t* packetCount);

  // Back to the first picture: the file is reopened and the decoder primed.
  int Restart();
  // Makes the picture ahead the current one and decodes the next ahead. False
  // (current unchanged) when the stream has no further picture.
  bool Advance();
  // Index of the current picture in decode order; -1 before the first Advance.
  std::int64_t PictureIndex() const { return pictureIndex_; }
  bool HasPictureAhead() const { return aheadValid_; }
  // Presentation times in time-base units (best effort; falls back to the index).
  std::int64_t CurrentTime() const;
  std::int64_t AheadTime() const;
  // True when the decoder shows pictures in another order than their
  // packets come (B-frames): a packet's time then says little about which
  // picture is its own.
  bool ReordersPictures() const;
  // The time of the last packet of the stream at or before `time` among
  // those the demuxer knows of (its index, and the packets read so far);
  // -1 for none.
  std::int64_t LastPacketTimeAtOrBefore(std::int64_t time) const;
  // Packets of the stream the container's index lists (0 without an index).
  std::int64_t IndexedPackets() const;
  // Converts the current picture into dst: Height() rows of Width() BGR24
  // pixels, the top row at dst and each next row `stride` bytes on (a
  // negative stride writes upwards). False when there is no current picture
  // or the conversion cannot be set up.
  bool ConvertCurrent(std::uint8_t* dst, std::ptrdiff_t stride);
  // From now on ConvertCurrent needs to fill only `area` of the picture (top
  // row 0); an empty area means the whole picture. Pixels outside it may then
  // keep what dst held. Close forgets the area.
  void SetNeededArea(const FrameArea& area) { neededArea_ = area; }

 private:
  int OpenFormat();
  bool IndexRunsPastEnd(std::uint64_t fileSize) const;
  bool DecodeInto(AVFrame* frame);
  std::int64_t TimeOf(const AVFrame* frame, std::int64_t fallbackIndex) const;
  void FreeDecoder();
  void FreeFormat();
  bool ConvertArea(const FrameArea& area, std::uint8_t* dst, std::ptrdiff_t stride);
  bool CroppableArea(FrameArea* area) const;

  std::string path_;
  Container container_ = Container::kAvi;
  AVFormatContext* format_ = nullptr;
  int streamIndex_ = -1;
  int width_ = 0;
  int height_ = 0;

  AVCodecContext* codec_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* current_ = nullptr;
  AVFrame* ahead_ = nullptr;
  SwsContext* sws_ = nullptr;
  SwsContext* areaSws_ = nullptr;  // for the needed area alone
  FrameArea neededArea_;
  bool cutShort_ = false;
  bool demuxEnded_ = false;
  bool decoderDrained_ = false;
  bool aheadValid_ = false;
  std::int64_t pictureIndex_ = -1;
};

}  // namespace quon::video

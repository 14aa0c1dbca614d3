#pragma once
// What the AVI reader expects of the AVIFile services, over FFmpeg: open a
// file (AVIERR results), its first video stream, its stream header (scale,
// rate, length) and frame i as a packed bottom-up 24-bit DIB.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "converter/video/ffmpeg/FfVideoFile.h"

namespace quon::video {

// The AVIFile result values the reader tells apart.
namespace avierr {
inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kClassNotRegistered = 0x80040154;
inline constexpr std::uint32_t kBadFormat = 0x80044066;
inline constexpr std::uint32_t kMemory = 0x80044067;
inline constexpr std::uint32_t kFileRead = 0x8004406D;
inline constexpr std::uint32_t kFileOpen = 0x8004406F;
inline constexpr std::uint32_t kNoCompressor = 0x80044071;
inline constexpr std::uint32_t kNoData = 0x80044073;
inline constexpr std::uint32_t kError = 0x800440C7;
}  // namespace avierr

struct AviStreamInfo {
  std::uint32_t scale = 0;
  std::uint32_t rate = 0;
  std::uint32_t length = 0;
};

class AviFileShim {
 public:
  // Opens the file read-only with the AVI demuxer (Linux has no share-deny
  // mode) and finds its video stream. AVIERR value; kNoData without video.
  std::uint32_t Open(const std::string& path);
  // Scale and rate are the stream's time base; length is the stream header's
  // frame count, or the number of video packets when the header has none.
  std::uint32_t StreamInfo(AviStreamInfo* info);
  // Opens the decompressor: kOk, kNoCompressor without a decoder, else kError.
  std::uint32_t GetFrameOpen();
  // Frame `index` as a packed DIB {40, W, +H, 1, 24, BI_RGB, stride*H}, rows
  // bottom-up, valid until the next call: the picture at stream position
  // `index`, or the one before it for a dropped (empty) entry. An index
  // behind the decoder restarts the file. Empty when the file has no picture
  // for it (the pictures ended more than a frame before, or its own packet
  // cannot be decoded) or it cannot be converted.
  std::span<const std::uint8_t> GetFrame(std::uint32_t index);
  // Later frames need only `area` of the picture (top row 0) to be right;
  // the rest of the DIB may keep older pixels. Release forgets it.
  void SetNeededArea(const FrameArea& area);
  int Width() const { return file_.Width(); }
  int Height() const { return file_.Height(); }
  void Release();

 private:
  FfVideoFile file_;
  bool decoderOpen_ = false;
  std::vector<std::uint8_t> dib_;
  std::int64_t dibPicture_ = -1;  // picture index whose pixels dib_ holds
};

}  // namespace quon::video

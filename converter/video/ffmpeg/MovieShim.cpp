/*
 * Adapts FfVideoFile to a movie counted in ticks. Open forces the movie demuxer and makes the
 * stream's time base num/den into a time scale of den ticks per second, so each stream unit is
 * worth num ticks. It then scans the packets once to get sample times and to find samples that are
 * listed but not held, opens the decoder, and allocates a zeroed BGR24 staging buffer. DrawAt
 * moves the decoder to the picture shown at a tick time, converts it into that buffer and packs
 * the needed area into RGB 5-5-5 rows of dst. Close resets every field.
 */
#include "converter/video/ffmpeg/MovieShim.h"

#include <algorithm>
#include <cstdint>
#include <new>

extern "C" {
#include <libavutil/error.h>
}

#include "converter/video/frame/FramePixels.h"
#include "platform/dib/BitmapInfoHeader.h"

namespace quon::video {

MovieShim::OpenResult MovieShim::Open(const std::string& path) {
  Close();
  int result = file_.Open(path, FfVideoFile::Container::kMov);
  if (result == AVERROR_STREAM_NOT_FOUND) return kNoVideo;
  if (result < 0) return FfVideoFile::IsFileAccessError(result) ? kCannotOpen : kNotAMovie;
  const AVRational base = file_.TimeBase();
  // A time base of 100/2997 gives a time scale of 2997, and a stream time of 3 becomes 300 ticks;
  // a zero or negative part leaves ticks undefined.
  if (base.num <= 0 || base.den <= 0) {
    Close();
    return kCannotOpen;
  }
  timeScale_ = base.den;
  timeBaseNum_ = base.num;
  const std::int64_t duration = file_.Duration();
  duration_ = duration < 0 ? -1 : ToTicks(duration);

  // The sample table lists every sample, held by the file or not.
  const std::int64_t listed = file_.IndexedPackets();
  std::vector<std::int64_t> times;
  std::int64_t held = 0;
  if (file_.ScanPackets(&times, &held) < 0) {
    Close();
    return kCannotOpen;
  }
  // A whole movie may list one sample more than it holds; a cut one lacks
  // every sample it does not hold.
  endsEarly_ = listed > held + (file_.IsCutShort() ? 0 : 1);
  sampleTimes_.clear();
  for (std::int64_t t : times)
    if (t >= 0) sampleTimes_.push_back(ToTicks(t));

  result = file_.OpenDecoder();
  if (result < 0) {
    Close();
    return result == AVERROR_DECODER_NOT_FOUND ? kNoDecoder : kCannotOpen;
  }
  try {
    // Rows are padded to DibStride's 24-bit width. A size too large to allocate fails the open
    // instead of throwing out of it.
    bgr_.assign(size_t(DibStride(std::uint64_t(file_.Width()), 24)) * size_t(file_.Height()), 0);
  } catch (const std::bad_alloc&) {
    Close();
    return kCannotOpen;
  }
  return kOpened;
}

void MovieShim::Close() {
  file_.Close();
  sampleTimes_.clear();
  bgr_.clear();
  neededArea_ = {};
  timeScale_ = -1;
  timeBaseNum_ = 1;
  duration_ = -1;
  endsEarly_ = false;
}

std::int64_t MovieShim::NextInterestingTime(std::int64_t t) const {
  const auto it = std::lower_bound(sampleTimes_.begin(), sampleTimes_.end(), t);
  return it == sampleTimes_.end() ? -1 : *it;
}

size_t MovieShim::RowBytes() const { return size_t(DibStride(std::uint64_t(file_.Width()), 16)); }

bool MovieShim::DrawAt(std::int64_t t, std::uint8_t* dst) {
  if (!file_.IsOpen()) return false;
  if (file_.PictureIndex() >= 0 && ToTicks(file_.CurrentTime()) > t) {
    if (file_.Restart() < 0) return false;
  }
  // Primes the first picture, then advances while the picture ahead is due at or before t, so the
  // current picture is the last one shown at t.
  if (file_.PictureIndex() < 0 && !file_.Advance()) return false;
  while (file_.HasPictureAhead() && ToTicks(file_.AheadTime()) <= t) file_.Advance();
  // A sample at t that gave no picture of its own cannot be decoded.
  const bool sampleAtT = NextInterestingTime(t) == t;
  // Without reordering, a current picture earlier than a sample that lies exactly at t means that
  // sample decoded to nothing.
  if (sampleAtT && !file_.ReordersPictures() && ToTicks(file_.CurrentTime()) < t) return false;

  const size_t bgrStride = size_t(DibStride(std::uint64_t(file_.Width()), 24));
  if (!file_.ConvertCurrent(bgr_.data(), std::ptrdiff_t(bgrStride))) return false;
  const size_t rowBytes = RowBytes();
  const FrameArea area =
      neededArea_.width > 0 ? neededArea_ : FrameArea{0, 0, file_.Width(), file_.Height()};
  for (int y = area.top; y < area.top + area.height; ++y) {
    const std::uint8_t* in = bgr_.data() + size_t(y) * bgrStride + size_t(area.left) * 3;
    std::uint8_t* out = dst + size_t(y) * rowBytes;
    for (int x = area.left; x < area.left + area.width; ++x, in += 3) {
      // The staging buffer holds blue, green, red in that order; each 5-5-5 value is stored low
      // byte first.
      const std::uint16_t pixel = Rgb555(in[2], in[1], in[0]);
      out[2 * x] = std::uint8_t(pixel);
      out[2 * x + 1] = std::uint8_t(pixel >> 8);
    }
  }
  return true;
}

void MovieShim::SetNeededArea(const FrameArea& area) {
  // Only areas inside the picture: the drawing loop trusts them.
  if (area.left < 0 || area.top < 0 || area.width <= 0 || area.height <= 0 ||
      std::int64_t{area.left} + area.width > file_.Width() || std::int64_t{area.top} + area.height > file_.Height())
    return;
  neededArea_ = area;
  file_.SetNeededArea(area);
}

}  // namespace quon::video

/*
 * Reads a movie through MovieShim one shown sample at a time and copies each drawn picture, 2
 * little-endian bytes per pixel, into the fixed frame buffer. Open derives the rate and frame
 * count from the first two sample times. currentTime_ then walks the sample times through
 * NextInterestingTime. pastHeldSamples_ marks a file cut short, whose remaining frames still count
 * but cannot be read. Close puts every field back through Reset. PlacementOf is shared by the copy
 * and by LimitToArea. InitSupport reports success only when FfVideoFile has a MOV demuxer.
 */
#include "converter/video/QuickTimeReader.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#include "converter/video/VideoFormat.h"

namespace quon::video {

// The frame buffer is allocated once; pixels outside the movie box stay 0 (black).
CQuickTimeReader::CQuickTimeReader() : frame_(kSourcePixels, 0) {}

CQuickTimeReader::~CQuickTimeReader() { Close(); }

int CQuickTimeReader::Open(const char* path) {
  if (path == nullptr) return kVideoBadArgument;
  // Opening again closes the previous movie first.
  if (movie_.IsOpen()) Close();
  // Every failed open closes the reader so its state is reset. A movie without video reports no
  // more frames instead of unsupported.
  switch (movie_.Open(path)) {
    case MovieShim::kOpened: break;
    case MovieShim::kNotAMovie: Close(); return kVideoUnsupported;
    case MovieShim::kNoVideo: Close(); return kVideoNoMoreFrames;
    case MovieShim::kNoDecoder: Close(); return kVideoUnsupported;
    default: Close(); return kVideoCannotOpen;
  }
  timeScale_ = movie_.TimeScale();
  duration_ = movie_.Duration();
  const std::int64_t first = movie_.NextInterestingTime(0);
  if (first < 0 || duration_ <= 0) {  // no shown sample, or a movie of no length
    Close();
    return kVideoUnsupported;
  }
  currentTime_ = first;
  // A time of first + 1 skips the first sample, so the result is the second sample's time, or
  // negative when there is none.
  const std::int64_t second = movie_.NextInterestingTime(first + 1);
  // A movie of one sample lasts its whole duration.
  const std::int64_t frameDuration = second < 0 ? duration_ : second - first;
  // A time scale of 600 and samples 20 apart give a rate of 30; a duration of 6000 then gives 300
  // frames, capped at the uint32 maximum.
  rate_ = float(double(timeScale_) / double(frameDuration));
  frameCount_ = std::uint32_t(std::min<std::int64_t>(duration_ / frameDuration,
                                           std::numeric_limits<std::uint32_t>::max()));
  if (frameCount_ == 0) frameCount_ = 1;  // a last sample longer than the movie
  width_ = movie_.Width();
  height_ = movie_.Height();
  try {
    // Rows are RowBytes apart. If the allocation fails, the reader closes and reports
    // kVideoNoMemory.
    picture_.assign(movie_.RowBytes() * size_t(height_), 0);
  } catch (const std::bad_alloc&) {
    Close();
    return kVideoNoMemory;
  }
  // Cleared again so the margins of a previous movie do not show.
  std::fill(frame_.begin(), frame_.end(), 0);
  return kVideoOk;
}

int CQuickTimeReader::GetInfo(const char** name, const char** extension) const {
  if (name != nullptr) *name = kName;
  if (extension != nullptr) *extension = kExtension;
  return kVideoOk;
}

int CQuickTimeReader::GetRateAndLength(float* rate, std::uint32_t* count) const {
  if (rate != nullptr) *rate = rate_;
  if (count != nullptr) *count = frameCount_;
  return kVideoOk;
}

bool CQuickTimeReader::HasMoreFrames() const {
  return movie_.IsOpen() && ((currentTime_ != -1 && currentTime_ < duration_) || pastHeldSamples_);
}

void CQuickTimeReader::StepToNextSample() {
  // The + 1 keeps the current sample from being found again.
  currentTime_ = movie_.NextInterestingTime(currentTime_ + 1);
  // A file cut short: the frames it lacks are still frames of the movie,
  // which cannot be read.
  pastHeldSamples_ = currentTime_ == -1 && movie_.EndsEarly();
}

int CQuickTimeReader::ReadNextFrame(const std::uint16_t** frame) {
  if (!movie_.IsOpen()) return kVideoNotOpen;
  if (frame == nullptr) return kVideoBadArgument;
  if (!HasMoreFrames()) return kVideoNoMoreFrames;
  // In a cut-short file the remaining frames report kVideoNotOpen, and the time does not advance.
  if (pastHeldSamples_) return kVideoNotOpen;
  // If drawing fails, the time stays where it is.
  if (!movie_.DrawAt(currentTime_, picture_.data())) return kVideoNotOpen;
  CopyPictureToFrame();
  *frame = frame_.data();
  StepToNextSample();
  return kVideoOk;
}

int CQuickTimeReader::SkipFrame() {
  if (!movie_.IsOpen()) return kVideoNotOpen;
  if (!HasMoreFrames()) return kVideoNoMoreFrames;
  if (pastHeldSamples_) return kVideoNotOpen;
  StepToNextSample();
  return kVideoOk;
}

int CQuickTimeReader::Rewind() {
  if (!movie_.IsOpen()) return kVideoCannotOpen;
  // Returns to the first shown sample and clears the cut-short mark.
  currentTime_ = movie_.NextInterestingTime(0);
  pastHeldSamples_ = false;
  return kVideoOk;
}

void CQuickTimeReader::Reset() {
  rate_ = 0;
  currentTime_ = -1;
  pastHeldSamples_ = false;
  duration_ = -1;
  timeScale_ = -1;
  frameCount_ = 0;
  width_ = 0;
  height_ = 0;
  picture_.clear();
}

int CQuickTimeReader::Close() {
  // Closing a reader that is not open still resets it, but answers kVideoNoMovie.
  if (!movie_.IsOpen()) {
    Reset();
    return kVideoNoMovie;
  }
  movie_.Close();
  Reset();
  return kVideoOk;
}

// The movie box's centre, or the box centred in the frame; the margins keep
// their black from the open.
CQuickTimeReader::Placement CQuickTimeReader::PlacementOf() const {
  Placement at;
  // Width 640 gives srcCol 144, dstCol 0 and 352 columns. Width 320 gives srcCol 0, dstCol 16 and
  // 320 columns.
  at.srcCol = width_ > kSourceWidth ? (width_ - kSourceWidth) / 2 : 0;
  at.dstCol = width_ > kSourceWidth ? 0 : (kSourceWidth - width_) / 2;
  at.cols = std::min(width_, kSourceWidth);
  at.srcRow = height_ > kSourceHeight ? (height_ - kSourceHeight) / 2 : 0;
  at.dstRow = height_ > kSourceHeight ? 0 : (kSourceHeight - height_) / 2;
  at.rows = std::min(height_, kSourceHeight);
  return at;
}

void CQuickTimeReader::CopyPictureToFrame() {
  const size_t rowBytes = movie_.RowBytes();
  const Placement at = PlacementOf();
  for (int y = 0; y < at.rows; ++y) {
    const std::uint8_t* in = picture_.data() + size_t(at.srcRow + y) * rowBytes + size_t(at.srcCol) * 2;
    std::uint16_t* out = frame_.data() + size_t(at.dstRow + y) * kSourceWidth + at.dstCol;
    // Each 16-bit pixel is copied as it is, with no masking.
    for (int x = 0; x < at.cols; ++x) out[x] = std::uint16_t(in[2 * x] | in[2 * x + 1] << 8);
  }
}

// Only the part of the movie box that lands on the area is drawn.
void CQuickTimeReader::LimitToArea(const FrameArea& area) {
  // A closed movie or an empty area leaves the needed area unchanged.
  if (!movie_.IsOpen() || area.width <= 0 || area.height <= 0) return;
  const Placement at = PlacementOf();
  // Intersects the area with the frame rectangle the box lands on, then shifts the result back
  // into movie coordinates.
  const int left = std::max(area.left, at.dstCol), right = std::min(area.left + area.width, at.dstCol + at.cols);
  const int top = std::max(area.top, at.dstRow), bottom = std::min(area.top + area.height, at.dstRow + at.rows);
  if (right <= left || bottom <= top) return;  // none of the box shows there
  movie_.SetNeededArea(FrameArea{left - at.dstCol + at.srcCol, top - at.dstRow + at.srcRow, right - left, bottom - top});
}

int CQuickTimeReader::InitSupport() {
  // Logging is quietened before the check.
  FfVideoFile::QuietLogs();
  return FfVideoFile::DemuxerAvailable(FfVideoFile::Container::kMov) ? kVideoOk : kVideoFailed;
}

int CQuickTimeReader::TermSupport() { return kVideoOk; }

std::unique_ptr<CVideoReader> CQuickTimeReader::CreateInstance() const {
  return std::make_unique<CQuickTimeReader>();
}

}  // namespace quon::video

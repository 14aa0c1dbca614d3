/*
 * Reads an AVI file's video frame by frame through FfVideoFile and converts each picture into the
 * reader's own frame buffer. Open maps each file error to a video result code, rejects unusable
 * rates and opens frame decoding; ReadNextFrame, SkipFrame and Rewind then move nextIndex_ within
 * [0, frameCount_). Close resets all state, area included, so LimitToArea only takes effect after
 * a successful Open.
 */
#include "converter/video/AviReader.h"

#include <algorithm>
#include <cstdint>

#include "converter/video/DibToFrame.h"
#include "converter/video/VideoFormat.h"

namespace quon::video {

CAVIReader::CAVIReader() : frame_(kSourcePixels, 0) {}

CAVIReader::~CAVIReader() { Close(); }

int CAVIReader::Open(const char* path) {
  if (path == nullptr) return kVideoBadArgument;
  // Closing first releases any earlier file and clears the old area and position.
  Close();
  switch (file_.Open(path)) {
    case avierr::kOk: break;
    case avierr::kClassNotRegistered:
    case avierr::kFileOpen: Close(); return kVideoCannotOpen;
    case avierr::kBadFormat: Close(); return kVideoUnsupported;
    case avierr::kMemory: Close(); return kVideoNoMemory;
    case avierr::kFileRead: Close(); return kVideoNotOpen;
    case avierr::kNoData: Close(); return kVideoNoMoreFrames;  // no video stream
    default: Close(); return kVideoFailed;
  }
  open_ = true;

  AviStreamInfo info;
  if (file_.StreamInfo(&info) != avierr::kOk) {
    Close();
    return kVideoFailed;
  }
  // A scale of 0 cannot be divided by, and a stream slower than one frame a
  // second has a whole-number rate of 0: neither gives a usable rate.
  if (info.scale == 0 || info.rate / info.scale == 0) {
    Close();
    return kVideoUnsupported;
  }
  frameCount_ = info.length;
  nextIndex_ = 0;
  // The quotient is whole: rate 30000 over scale 1001 gives 29 frames a second, so each frame
  // lasts 1000 / 29, about 34.5 ms.
  rate_ = float(info.rate / info.scale);
  frameDuration_ = 1000.0f / rate_;

  switch (file_.GetFrameOpen()) {
    case avierr::kOk: break;
    case avierr::kNoCompressor: Close(); return kVideoUnsupported;
    case avierr::kMemory: Close(); return kVideoNoMemory;
    default: Close(); return kVideoFailed;
  }
  std::fill(frame_.begin(), frame_.end(), 0);
  return kVideoOk;
}

int CAVIReader::GetInfo(const char** name, const char** extension) const {
  if (name != nullptr) *name = kName;
  if (extension != nullptr) *extension = kExtension;
  return kVideoOk;
}

int CAVIReader::GetRateAndLength(float* rate, std::uint32_t* count) const {
  if (rate != nullptr) *rate = rate_;
  if (count != nullptr) *count = frameCount_;
  return kVideoOk;
}

bool CAVIReader::HasMoreFrames() const { return open_ && nextIndex_ < frameCount_; }

int CAVIReader::ReadNextFrame(const std::uint16_t** frame) {
  if (!open_) return kVideoNotOpen;
  if (frame == nullptr) return kVideoBadArgument;
  if (nextIndex_ >= frameCount_) return kVideoNoMoreFrames;
  const std::span<const std::uint8_t> dib = file_.GetFrame(nextIndex_);
  // A failed fetch leaves nextIndex_ unchanged, so the next call tries the same frame again.
  if (dib.empty()) return kVideoNotOpen;
  // area_.width is above 0 only after LimitToArea accepted an area; otherwise the whole picture is
  // converted.
  const int result = area_.width > 0 ? DibToFrame(dib, frame_.data(), area_) : DibToFrame(dib, frame_.data());
  if (result != kVideoOk) return result;
  *frame = frame_.data();
  ++nextIndex_;
  return kVideoOk;
}

// Moves past a frame without fetching or converting it.
int CAVIReader::SkipFrame() {
  if (!open_) return kVideoNotOpen;
  if (nextIndex_ >= frameCount_) return kVideoNoMoreFrames;
  ++nextIndex_;
  return kVideoOk;
}

int CAVIReader::Rewind() {
  if (!open_) return kVideoNotOpen;
  nextIndex_ = 0;
  return kVideoOk;
}

int CAVIReader::Close() {
  file_.Release();
  open_ = false;
  rate_ = 0;
  frameDuration_ = 0;
  frameCount_ = 0;
  nextIndex_ = 0;
  area_ = {};
  return kVideoOk;
}

// Only the area's part of each picture is converted, twice: by FFmpeg into
// the DIB, and from the DIB into the frame.
void CAVIReader::LimitToArea(const FrameArea& area) {
  // Ignored before Open and for an empty area, which keeps the area set since Open.
  if (!open_ || area.width <= 0 || area.height <= 0) return;
  area_ = area;
  const FrameArea picture = PictureAreaFor(file_.Width(), file_.Height(), area);
  // No part of the picture shows in the area: converting it all is right too.
  if (picture.width > 0) file_.SetNeededArea(picture);
}

int CAVIReader::InitSupport() {
  FfVideoFile::QuietLogs();
  // Fails when no AVI demuxer is available.
  return FfVideoFile::DemuxerAvailable(FfVideoFile::Container::kAvi) ? kVideoOk : kVideoFailed;
}

int CAVIReader::TermSupport() { return kVideoOk; }

std::unique_ptr<CVideoReader> CAVIReader::CreateInstance() const {
  return std::make_unique<CAVIReader>();
}

}  // namespace quon::video

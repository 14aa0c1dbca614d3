#pragma once
// The movie reader ("Apple QuickTime for Windows", extension "mov"): it steps
// through the movie's video sample times, draws the movie at each into a
// picture of the movie box and copies that picture's centre into the frame
// buffer. Its rate is time scale / (second sample time - first).

#include <cstdint>
#include <vector>

#include "converter/video/VideoReader.h"
#include "converter/video/ffmpeg/MovieShim.h"

namespace quon::video {

class CQuickTimeReader : public CVideoReader {
 public:
  static constexpr char kName[] = "Apple QuickTime for Windows";
  static constexpr char kExtension[] = "mov";

  CQuickTimeReader();
  ~CQuickTimeReader() override;

  int Open(const char* path) override;
  int GetInfo(const char** name, const char** extension) const override;
  int GetRateAndLength(float* rate, std::uint32_t* count) const override;
  bool HasMoreFrames() const override;
  int ReadNextFrame(const std::uint16_t** frame) override;
  int SkipFrame() override;
  int Rewind() override;
  int Close() override;
  int InitSupport() override;
  int TermSupport() override;
  void LimitToArea(const FrameArea& area) override;
  std::unique_ptr<CVideoReader> CreateInstance() const override;

 private:
  // Where the movie box meets the frame: `rows` x `cols` pixels from the
  // box's (srcRow, srcCol) land at the frame's (dstRow, dstCol).
  struct Placement {
    int srcRow, srcCol, dstRow, dstCol, rows, cols;
  };
  Placement PlacementOf() const;
  void CopyPictureToFrame();
  void StepToNextSample();
  void Reset();

  MovieShim movie_;
  std::int64_t currentTime_ = -1;
  bool pastHeldSamples_ = false;  // the file ended before the movie's samples
  std::int64_t duration_ = -1;
  std::int64_t timeScale_ = -1;
  float rate_ = 0;
  std::uint32_t frameCount_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> picture_;  // the drawn movie box, 16-bit rows top-down
  std::vector<std::uint16_t> frame_;
};

}  // namespace quon::video

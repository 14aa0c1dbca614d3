#pragma once
// The AVI reader ("Microsoft Video for Windows", extension "avi"): frames by
// index through the AVIFile-like façade, each a packed DIB converted into the
// frame buffer. Its rate is the stream's whole-number rate (30000/1001 gives
// 29); its frame count is the stream header's.

#include <cstdint>
#include <vector>

#include "converter/video/VideoReader.h"
#include "converter/video/ffmpeg/AviFileShim.h"

namespace quon::video {

class CAVIReader : public CVideoReader {
 public:
  static constexpr char kName[] = "Microsoft Video for Windows";
  static constexpr char kExtension[] = "avi";

  CAVIReader();
  ~CAVIReader() override;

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
  AviFileShim file_;
  bool open_ = false;
  float rate_ = 0;
  float frameDuration_ = 0;  // milliseconds
  std::uint32_t frameCount_ = 0;
  std::uint32_t nextIndex_ = 0;
  std::vector<std::uint16_t> frame_;
  FrameArea area_;  // of the frame that is read; empty for all of it
};

}  // namespace quon::video

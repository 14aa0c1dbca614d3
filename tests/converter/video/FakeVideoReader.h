#pragma once
// Test doubles around the encoder: a reader that serves programmed frames
// and counts its calls, and an observer that records every status and keeps
// the encoder's frames after every written frame record.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "converter/video/ConversionObserver.h"
#include "converter/video/VideoEncoder.h"
#include "converter/video/VideoReader.h"

namespace quon::video::test {

class FakeVideoReader : public CVideoReader {
 public:
  using FrameSource = std::function<void(std::uint32_t index, std::vector<std::uint16_t>& frame)>;

  FakeVideoReader(float rate, std::uint32_t count, FrameSource source = nullptr);

  int Open(const char* path) override;
  int GetInfo(const char** name, const char** extension) const override;
  int GetRateAndLength(float* rate, std::uint32_t* count) const override;
  bool HasMoreFrames() const override { return open_ && next_ < count_; }
  int ReadNextFrame(const std::uint16_t** frame) override;
  int SkipFrame() override;
  int Rewind() override;
  int Close() override;
  int InitSupport() override { return initResult; }
  int TermSupport() override { return 0; }
  std::unique_ptr<CVideoReader> CreateInstance() const override;

  // Programmable behaviour, carried over to the readers CreateInstance makes.
  int openResult = 0;
  int initResult = 0;
  int failReadAt = -1;  // the read of this source index fails with readFailure
  int readFailure = kVideoNotOpen;
  const char* name = "Fake reader";
  const char* extension = "fak";

  // What happened.
  std::vector<std::uint32_t> readIndices;  // source indices read, in order
  int reads = 0, skips = 0, rewinds = 0, closes = 0;
  bool open_ = false;

 private:
  float rate_;
  std::uint32_t count_;
  std::uint32_t next_ = 0;
  FrameSource source_;
  std::vector<std::uint16_t> frame_;
};

// A 352 x 288 frame of one 15-bit colour.
void FillFrame(std::vector<std::uint16_t>& frame, std::uint16_t colour);

struct FrameSnapshot {
  size_t records = 0;          // database records after this step
  std::vector<std::uint16_t> reference;
  std::vector<std::uint16_t> current;
};

class RecordingObserver : public CConversionObserver {
 public:
  explicit RecordingObserver(CVideoEncoder* encoder = nullptr) : encoder_(encoder) {}
  int OnConversionStatus(int code) override;

  std::vector<int> codes;
  std::vector<FrameSnapshot> snapshots;  // one per status 3 that added records
  // Answers the code, except `answerWith` (returning an answer) when set.
  std::function<int(int code, int nth)> answerWith;

 private:
  CVideoEncoder* encoder_;
  size_t lastRecords_ = 0;
};

}  // namespace quon::video::test

/*
 * Implements the test doubles: a reader that serves frames from one reused buffer, filled by an
 * optional callback, and counts its reads, skips, rewinds and closes, and an observer that logs
 * every status code. Open resets the position. ReadNextFrame and SkipFrame both advance it and
 * stop at the frame count. The observer copies the encoder's reference and current frames only on
 * frame steps that changed the database record count.
 */
#include "FakeVideoReader.h"

#include <algorithm>
#include <cstdint>

#include "converter/video/VideoFormat.h"

namespace quon::video::test {

void FillFrame(std::vector<std::uint16_t>& frame, std::uint16_t colour) {
  frame.assign(kSourcePixels, colour);
}

FakeVideoReader::FakeVideoReader(float rate, std::uint32_t count, FrameSource source)
    : rate_(rate), count_(count), source_(std::move(source)), frame_(kSourcePixels, 0) {}

int FakeVideoReader::Open(const char* path) {
  if (path == nullptr) return kVideoBadArgument;
  if (openResult != 0) return openResult;
  open_ = true;
  next_ = 0;
  return 0;
}

int FakeVideoReader::GetInfo(const char** n, const char** e) const {
  if (n) *n = name;
  if (e) *e = extension;
  return 0;
}

int FakeVideoReader::GetRateAndLength(float* rate, std::uint32_t* count) const {
  if (rate) *rate = rate_;
  if (count) *count = count_;
  return 0;
}

int FakeVideoReader::ReadNextFrame(const std::uint16_t** frame) {
  if (!open_) return kVideoNotOpen;
  if (frame == nullptr) return kVideoBadArgument;
  if (next_ >= count_) return kVideoNoMoreFrames;
  ++reads;
  // A programmed failure is counted in `reads` but neither recorded nor advanced, so the next read
  // of the same index fails again.
  if (int(next_) == failReadAt) return readFailure;
  // Without a source, the buffer keeps its previous contents, all zeros at first.
  if (source_) source_(next_, frame_);
  readIndices.push_back(next_);
  ++next_;
  *frame = frame_.data();
  return 0;
}

int FakeVideoReader::SkipFrame() {
  if (!open_) return kVideoNotOpen;
  if (next_ >= count_) return kVideoNoMoreFrames;
  ++skips;
  ++next_;
  return 0;
}

int FakeVideoReader::Rewind() {
  ++rewinds;
  next_ = 0;
  return 0;
}

int FakeVideoReader::Close() {
  ++closes;
  open_ = false;
  return 0;
}

std::unique_ptr<CVideoReader> FakeVideoReader::CreateInstance() const {
  // The copy carries the programmed behaviour and the source, but starts with no counters, no
  // recorded indices and closed.
  auto copy = std::make_unique<FakeVideoReader>(rate_, count_, source_);
  copy->name = name;
  copy->extension = extension;
  copy->openResult = openResult;
  copy->initResult = initResult;
  copy->failReadAt = failReadAt;
  copy->readFailure = readFailure;
  return copy;
}

int RecordingObserver::OnConversionStatus(int code) {
  codes.push_back(code);
  if (code == kStatusFrameStep && encoder_ != nullptr && encoder_->GetDatabase() != nullptr) {
    const size_t records = encoder_->GetDatabase()->GetRecordCount();
    // `lastRecords_` starts at 0, so steps before the first record are not kept.
    if (records != lastRecords_) {
      lastRecords_ = records;
      const auto ref = encoder_->ReferenceFrame();
      const auto cur = encoder_->CurrentFrame();
      snapshots.push_back({records, {ref.begin(), ref.end()}, {cur.begin(), cur.end()}});
    }
  }
  if (answerWith) {
    // The code was pushed above, so its first occurrence gives `nth` 1.
    const int nth = int(std::count(codes.begin(), codes.end(), code));
    return answerWith(code, nth);
  }
  return code;
}

}  // namespace quon::video::test

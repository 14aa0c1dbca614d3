#include "ReaderRuns.h"

#include "converter/video/VideoFormat.h"

namespace quon::video::test {

uint32_t FrameCount(const CVideoReader& reader) {
  float rate = 0;
  uint32_t count = 0;
  reader.GetRateAndLength(&rate, &count);
  return count;
}

ReadRun ReadUntilFailure(CVideoReader& reader, std::vector<std::vector<uint16_t>>* pictures) {
  ReadRun run;
  while (reader.HasMoreFrames()) {
    const uint16_t* frame = nullptr;
    run.result = reader.ReadNextFrame(&frame);
    if (run.result != kVideoOk) break;
    ++run.frames;
    if (pictures != nullptr) pictures->emplace_back(frame, frame + kSourcePixels);
  }
  return run;
}

}  // namespace quon::video::test

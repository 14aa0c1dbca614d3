#include "ReaderRuns.h"

#include <cstdint>

#include "converter/video/VideoFormat.h"

namespace quon::video::test {

std::uint32_t FrameCount(const CVideoReader& reader) {
  float rate = 0;
  std::uint32_t count = 0;
  reader.GetRateAndLength(&rate, &count);
  return count;
}

ReadRun ReadUntilFailure(CVideoReader& reader, std::vector<std::vector<std::uint16_t>>* pictures) {
  ReadRun run;
  while (reader.HasMoreFrames()) {
    const std::uint16_t* frame = nullptr;
    run.result = reader.ReadNextFrame(&frame);
    if (run.result != kVideoOk) break;
    ++run.frames;
    if (pictures != nullptr) pictures->emplace_back(frame, frame + kSourcePixels);
  }
  return run;
}

}  // namespace quon::video::test

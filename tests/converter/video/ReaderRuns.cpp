/*
 * Drives any CVideoReader the way the encoder does. ReadUntilFailure loops on HasMoreFrames and
 * ReadNextFrame. ExpectClipFacts checks ffprobe's view of a clip for each fact that is set, then
 * opens the reader and checks its rate and count.
 */
#include "ReaderRuns.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "ClipFiles.h"
#include "converter/video/VideoFormat.h"

namespace quon::video::test {

std::uint32_t FrameCount(const CVideoReader& reader) {
  float rate = 0;
  std::uint32_t count = 0;
  // The result is ignored; a reader that fills nothing yields a count of 0.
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
    // Readers may reuse one buffer, so each frame is copied at kSourcePixels pixels.
    if (pictures != nullptr) pictures->emplace_back(frame, frame + kSourcePixels);
  }
  return run;
}

void ExpectClipFacts(const std::filesystem::path& clips, const ClipFacts& facts, CVideoReader& reader) {
  SCOPED_TRACE(facts.clip);
  const std::filesystem::path clip = clips / facts.clip;
  ProbeInfo probe;
  ASSERT_TRUE(Probe(clip, &probe));
  if (facts.probedFrames >= 0) {
    EXPECT_EQ(probe.frames, facts.probedFrames);
  }
  if (facts.probedRate != nullptr) {
    EXPECT_EQ(probe.rate, facts.probedRate);
  }
  if (facts.probedWidth > 0) {
    EXPECT_EQ(probe.width, facts.probedWidth);
  }

  ASSERT_EQ(reader.Open(clip.c_str()), kVideoOk);
  float rate = 0;
  std::uint32_t count = 0;
  reader.GetRateAndLength(&rate, &count);
  if (facts.rate >= 0) {
    EXPECT_EQ(rate, facts.rate);
  }
  // `kCountAsProbed` (-1) means the reader must match ffprobe's count, e.g. 1 for
  // mov_one_frame.mov.
  EXPECT_EQ(std::int64_t(count), facts.count == ClipFacts::kCountAsProbed ? probe.frames : facts.count);
}

}  // namespace quon::video::test

// What only the movie reader over FFmpeg does: time stepping at a rate that
// is no whole number, and one-frame movies. What it shares with the AVI
// reader is in VideoReaderTest.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ClipFiles.h"
#include "ReaderRuns.h"
#include "converter/video/DibToFrame.h"
#include "converter/video/QuickTimeReader.h"
#include "converter/video/VideoFormat.h"

namespace quon::video {
namespace {
namespace fs = std::filesystem;

// The rate is the time scale over the first sample's duration, no whole
// number needed; a one-frame movie's is its duration's.
const test::ClipFacts kClips[] = {
    {.clip = "mov_12_5.mov", .probedFrames = 25, .probedRate = "25/2", .rate = 12.5f, .count = 25},
    {.clip = "mov_one_frame.mov", .probedFrames = 1, .rate = 15, .count = 1},
};

TEST(QuickTimeReader, ClipsOpenWithTheirRateAndFfprobesCount) {
  REQUIRE_CLIPS();
  for (const test::ClipFacts& facts : kClips) {
    CQuickTimeReader reader;
    test::ExpectClipFacts(clips, facts, reader);
  }
}

TEST(QuickTimeReader, QtrleAtTwelveAndAHalfWithExactPixels) {
  REQUIRE_CLIPS();
  CQuickTimeReader reader;
  ASSERT_EQ(reader.Open((clips / "mov_12_5.mov").c_str()), 0);

  const std::vector<std::uint8_t> bgr = test::ReadFileBytes(clips / "mov_12_5.bgr");
  ASSERT_EQ(bgr.size(), size_t(160) * 120 * 3 * 25);
  std::uint32_t frames = 0;
  while (reader.HasMoreFrames()) {
    const std::uint16_t* frame = nullptr;
    ASSERT_EQ(reader.ReadNextFrame(&frame), 0);
    const std::uint8_t* pic = bgr.data() + size_t(frames) * 160 * 120 * 3;
    // 160 x 120 lands at columns 96-255 and rows 84-203.
    for (int y = 0; y < 288; ++y)
      for (int x = 0; x < 352; ++x) {
        const bool inside = x >= 96 && x < 256 && y >= 84 && y < 204;
        const std::uint8_t* p = pic + (size_t(y - 84) * 160 + (x - 96)) * 3;
        ASSERT_EQ(frame[size_t(y) * 352 + x], inside ? Rgb555(p[2], p[1], p[0]) : 0)
            << "frame " << frames << " at " << x << "," << y;
      }
    ++frames;
  }
  EXPECT_EQ(frames, 25u);
  const std::uint16_t* frame = nullptr;
  EXPECT_EQ(reader.ReadNextFrame(&frame), kVideoNoMoreFrames);
  EXPECT_EQ(reader.SkipFrame(), kVideoNoMoreFrames);

  // Rewind after some reads gives the first frame again.
  ASSERT_EQ(reader.Rewind(), 0);
  ASSERT_EQ(reader.ReadNextFrame(&frame), 0);
  EXPECT_EQ(frame[size_t(84) * 352 + 96], Rgb555(bgr[2], bgr[1], bgr[0]));
  std::vector<std::uint16_t> first(frame, frame + kSourcePixels);
  ASSERT_EQ(reader.SkipFrame(), 0);
  ASSERT_EQ(reader.ReadNextFrame(&frame), 0);
  ASSERT_EQ(reader.Rewind(), 0);
  ASSERT_EQ(reader.ReadNextFrame(&frame), 0);
  EXPECT_EQ(std::vector<std::uint16_t>(frame, frame + kSourcePixels), first);
}

TEST(QuickTimeReader, OneFrameMovieLastsItsDuration) {
  REQUIRE_CLIPS();
  CQuickTimeReader reader;
  ASSERT_EQ(reader.Open((clips / "mov_one_frame.mov").c_str()), 0);
  const std::uint16_t* frame = nullptr;
  EXPECT_TRUE(reader.HasMoreFrames());
  EXPECT_EQ(reader.ReadNextFrame(&frame), 0);
  EXPECT_FALSE(reader.HasMoreFrames());
  EXPECT_EQ(reader.ReadNextFrame(&frame), kVideoNoMoreFrames);
}

}  // namespace
}  // namespace quon::video

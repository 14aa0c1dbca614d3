// The movie reader over FFmpeg: time stepping, one-frame movies, exact
// pixels of lossless clips, and refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClipFiles.h"
#include "ReaderRuns.h"
#include "TestAviWriter.h"
#include "converter/video/DibToFrame.h"
#include "converter/video/QuickTimeReader.h"
#include "converter/video/VideoFormat.h"

namespace quon::video {
namespace {
namespace fs = std::filesystem;

#define REQUIRE_CLIPS()                                  \
  const fs::path clips = test::ClipDir();                \
  if (clips.empty()) GTEST_SKIP() << "ffmpeg is missing"

TEST(QuickTimeReader, NamesItself) {
  CQuickTimeReader reader;
  const char* name = nullptr;
  const char* ext = nullptr;
  reader.GetInfo(&name, &ext);
  EXPECT_STREQ(name, "Apple QuickTime for Windows");
  EXPECT_STREQ(ext, "mov");
  EXPECT_EQ(reader.InitSupport(), 0);
  EXPECT_EQ(reader.Close(), kVideoNoMovie);  // nothing to close
}

TEST(QuickTimeReader, QtrleAtTwelveAndAHalfWithExactPixels) {
  REQUIRE_CLIPS();
  const fs::path clip = clips / "mov_12_5.mov";
  test::ProbeInfo probe;
  ASSERT_TRUE(test::Probe(clip, &probe));
  EXPECT_EQ(probe.frames, 25);
  EXPECT_EQ(probe.rate, "25/2");

  CQuickTimeReader reader;
  ASSERT_EQ(reader.Open(clip.c_str()), 0);
  float rate = 0;
  uint32_t count = 0;
  reader.GetRateAndLength(&rate, &count);
  EXPECT_EQ(rate, 12.5f);
  EXPECT_EQ(count, 25u);

  const std::vector<uint8_t> bgr = test::ReadFileBytes(clips / "mov_12_5.bgr");
  ASSERT_EQ(bgr.size(), size_t(160) * 120 * 3 * 25);
  uint32_t frames = 0;
  while (reader.HasMoreFrames()) {
    const uint16_t* frame = nullptr;
    ASSERT_EQ(reader.ReadNextFrame(&frame), 0);
    const uint8_t* pic = bgr.data() + size_t(frames) * 160 * 120 * 3;
    // 160 x 120 lands at columns 96-255 and rows 84-203.
    for (int y = 0; y < 288; ++y)
      for (int x = 0; x < 352; ++x) {
        const bool inside = x >= 96 && x < 256 && y >= 84 && y < 204;
        const uint8_t* p = pic + (size_t(y - 84) * 160 + (x - 96)) * 3;
        ASSERT_EQ(frame[size_t(y) * 352 + x], inside ? Rgb555(p[2], p[1], p[0]) : 0)
            << "frame " << frames << " at " << x << "," << y;
      }
    ++frames;
  }
  EXPECT_EQ(frames, 25u);
  const uint16_t* frame = nullptr;
  EXPECT_EQ(reader.ReadNextFrame(&frame), kVideoNoMoreFrames);
  EXPECT_EQ(reader.SkipFrame(), kVideoNoMoreFrames);

  // Rewind after some reads gives the first frame again.
  ASSERT_EQ(reader.Rewind(), 0);
  ASSERT_EQ(reader.ReadNextFrame(&frame), 0);
  EXPECT_EQ(frame[size_t(84) * 352 + 96], Rgb555(bgr[2], bgr[1], bgr[0]));
  std::vector<uint16_t> first(frame, frame + kSourcePixels);
  ASSERT_EQ(reader.SkipFrame(), 0);
  ASSERT_EQ(reader.ReadNextFrame(&frame), 0);
  ASSERT_EQ(reader.Rewind(), 0);
  ASSERT_EQ(reader.ReadNextFrame(&frame), 0);
  EXPECT_EQ(std::vector<uint16_t>(frame, frame + kSourcePixels), first);
}

TEST(QuickTimeReader, ExactClipMatchesItsFrames) {
  REQUIRE_CLIPS();
  CQuickTimeReader reader;
  ASSERT_EQ(reader.Open((clips / "exact_20fps.mov").c_str()), 0);
  float rate = 0;
  uint32_t count = 0;
  reader.GetRateAndLength(&rate, &count);
  EXPECT_EQ(rate, 20.0f);
  EXPECT_EQ(count, uint32_t(test::kExactFrames));
  for (int f = 0; f < test::kExactFrames; ++f) {
    const uint16_t* frame = nullptr;
    if (f % 3 == 1) {
      ASSERT_EQ(reader.SkipFrame(), 0);
      continue;
    }
    ASSERT_EQ(reader.ReadNextFrame(&frame), 0);
    const std::vector<uint8_t> bgr = test::ExactFrameBgr(f);
    for (size_t i = 0; i < kSourcePixels; ++i)
      ASSERT_EQ(frame[i], Rgb555(bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i])) << f << " " << i;
  }
  EXPECT_FALSE(reader.HasMoreFrames());
}

TEST(QuickTimeReader, OneFrameMovieLastsItsDuration) {
  REQUIRE_CLIPS();
  const fs::path clip = clips / "mov_one_frame.mov";
  test::ProbeInfo probe;
  ASSERT_TRUE(test::Probe(clip, &probe));
  EXPECT_EQ(probe.frames, 1);
  CQuickTimeReader reader;
  ASSERT_EQ(reader.Open(clip.c_str()), 0);
  float rate = 0;
  uint32_t count = 0;
  reader.GetRateAndLength(&rate, &count);
  EXPECT_EQ(rate, 15.0f);
  EXPECT_EQ(count, 1u);
  const uint16_t* frame = nullptr;
  EXPECT_TRUE(reader.HasMoreFrames());
  EXPECT_EQ(reader.ReadNextFrame(&frame), 0);
  EXPECT_FALSE(reader.HasMoreFrames());
  EXPECT_EQ(reader.ReadNextFrame(&frame), kVideoNoMoreFrames);
}

// A reader limited to an area draws only the part of the movie box that
// lands there; inside the area the pixels equal a whole drawing's, for RGB
// boxes smaller than and as large as the frame and a larger YUV one.
TEST(QuickTimeReader, AreaLimitedReadsGiveTheSamePixelsInTheArea) {
  REQUIRE_CLIPS();
  const fs::path yuv = test::ScratchDir("mov-area") / "mpeg4_640x480.mov";
  ASSERT_TRUE(test::RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                               "testsrc2=size=640x480:rate=10:duration=0.5 -c:v mpeg4 '" +
                                   yuv.string() + "'",
                               nullptr));
  const FrameArea areas[] = {{95, 63, 162, 162}, {1, 3, 101, 57}};
  for (const fs::path& clip : {clips / "mov_12_5.mov", clips / "exact_20fps.mov", yuv}) {
    for (const FrameArea& area : areas) {
      SCOPED_TRACE(clip.filename().string() + " area at " + std::to_string(area.left));
      CQuickTimeReader whole, limited;
      ASSERT_EQ(whole.Open(clip.c_str()), 0);
      ASSERT_EQ(limited.Open(clip.c_str()), 0);
      limited.LimitToArea(area);
      int frames = 0;
      while (whole.HasMoreFrames()) {
        const uint16_t* expected = nullptr;
        const uint16_t* actual = nullptr;
        ASSERT_EQ(whole.ReadNextFrame(&expected), 0);
        ASSERT_EQ(limited.ReadNextFrame(&actual), 0);
        for (int y = area.top; y < area.top + area.height; ++y)
          for (int x = area.left; x < area.left + area.width; ++x) {
            const size_t i = size_t(y) * kSourceWidth + x;
            ASSERT_EQ(actual[i], expected[i]) << "frame " << frames << " at " << x << "," << y;
          }
        ++frames;
      }
      EXPECT_GT(frames, 1);
      EXPECT_FALSE(limited.HasMoreFrames());
    }
  }
}

TEST(QuickTimeReader, RefusesWhatItCannotRead) {
  REQUIRE_CLIPS();
  const fs::path scratch = test::ScratchDir("mov-bad");
  test::WriteFileBytes(scratch / "garbage.mov", {'g', 'a', 'r', 'b', 'a', 'g', 'e', 0, 1, 2, 3});
  fs::copy_file(clips / "avi_ntsc.avi", scratch / "avi_renamed.mov");
  std::vector<uint8_t> head = test::ReadFileBytes(clips / "mov_12_5.mov");
  head.resize(head.size() / 3);
  test::WriteFileBytes(scratch / "truncated.mov", head);
  ASSERT_EQ(std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                         "anullsrc=r=8000:cl=mono -t 0.2 -c:a pcm_s16le '" +
                         (scratch / "audio.mov").string() + "'").c_str()),
            0);
  test::WriteFileBytes(scratch / "empty.mov", {});
  // What is no movie is 5 (not a valid video); 6 is for a file that cannot
  // be opened at all (nothing on Linux holds a file for itself).
  struct Case { fs::path path; int expected; };
  const Case cases[] = {
      {scratch / "garbage.mov", kVideoUnsupported},
      {scratch / "avi_renamed.mov", kVideoUnsupported},
      {scratch / "truncated.mov", kVideoUnsupported},  // its index was at the end
      {scratch / "empty.mov", kVideoUnsupported},
      {scratch / "missing.mov", kVideoCannotOpen},
      {scratch, kVideoCannotOpen},
      {scratch / "audio.mov", kVideoNoMoreFrames},
  };
  for (const Case& c : cases) {
    CQuickTimeReader reader;
    EXPECT_EQ(reader.Open(c.path.c_str()), c.expected) << c.path;
    EXPECT_FALSE(reader.HasMoreFrames());
  }
  CQuickTimeReader reader;
  EXPECT_EQ(reader.Open(nullptr), kVideoBadArgument);
}

// A movie cut short whose index (at its start) still promises every frame:
// the frames the file lacks cannot be read (7); the conversion must not end
// as if it were whole with a third of them.
TEST(QuickTimeReader, CutMovieEndsInAnError) {
  REQUIRE_CLIPS();
  const fs::path scratch = test::ScratchDir("mov-cut");
  ASSERT_TRUE(test::Ffmpeg("-i '" + (clips / "mov_12_5.mov").string() + "' -c copy -movflags +faststart '" +
                          (scratch / "indexed.mov").string() + "'"));
  std::vector<uint8_t> bytes = test::ReadFileBytes(scratch / "indexed.mov");
  bytes.resize(bytes.size() / 3);
  test::WriteFileBytes(scratch / "cut.mov", bytes);
  CQuickTimeReader reader;
  ASSERT_EQ(reader.Open((scratch / "cut.mov").c_str()), 0);
  EXPECT_EQ(test::FrameCount(reader), 25u);
  const test::ReadRun run = test::ReadUntilFailure(reader);
  EXPECT_EQ(run.result, kVideoNotOpen);
  EXPECT_GE(run.frames, 3u);
  EXPECT_LT(run.frames, 20u);
}

// A movie cut at or inside its last sample: the sample table places it past
// the end of the file, so the frame it was is 7 like the frames of any other
// cut movie, never a frame left out of the planned count.
TEST(QuickTimeReader, MovieCutInItsLastSampleEndsInAnError) {
  REQUIRE_CLIPS();
  const fs::path scratch = test::ScratchDir("mov-cut-last");
  const fs::path whole = scratch / "whole.mov";
  test::PacketExtent last;
  ASSERT_TRUE(test::MakeShortClip(whole, "-c:v qtrle -movflags +faststart", &last));
  const std::vector<uint8_t> bytes = test::ReadFileBytes(whole);
  struct Case {
    const char* name;
    int64_t size;
    uint32_t frames;  // read before the end or the failure
    int result;
  };
  const Case cases[] = {
      {"whole", int64_t(bytes.size()), test::kShortClipFrames, kVideoOk},
      {"cut where its last sample starts", last.pos, test::kShortClipFrames - 1, kVideoNotOpen},
      {"a sixth of its last sample", last.pos + last.size / 6, test::kShortClipFrames - 1, kVideoNotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFileBytes(scratch / "clip.mov", {bytes.begin(), bytes.begin() + c.size});
    CQuickTimeReader reader;
    ASSERT_EQ(reader.Open((scratch / "clip.mov").c_str()), 0);
    EXPECT_EQ(test::FrameCount(reader), test::kShortClipFrames);
    const test::ReadRun run = test::ReadUntilFailure(reader);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.frames, c.frames);
  }
}

}  // namespace
}  // namespace quon::video

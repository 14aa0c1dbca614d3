// What only the AVI reader over FFmpeg does: clips from the ffmpeg command
// line and from the tests' own AVI writer, checked against ffprobe and known
// pixels. What it shares with the movie reader is in VideoReaderTest.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ClipFiles.h"
#include "ReaderRuns.h"
#include "TestAviWriter.h"
#include "converter/video/AviReader.h"
#include "converter/video/DibToFrame.h"
#include "converter/video/VideoFormat.h"

namespace quon::video {
namespace {
namespace fs = std::filesystem;

std::uint16_t At(const std::uint16_t* frame, int x, int y) { return frame[size_t(y) * kSourceWidth + x]; }

// The reader's rate is the stream's whole number of frames a second, its
// frame count ffprobe's.
const test::ClipFacts kClips[] = {
    {.clip = "avi_320x240_15.avi", .probedFrames = 30, .probedRate = "15/1", .rate = 15, .count = 30},
    {.clip = "avi_ntsc.avi", .probedRate = "30000/1001", .rate = 29},
    {.clip = "avi_640x480_mpeg4.avi", .probedFrames = 10, .rate = 10, .count = 10},
    {.clip = "avi_4k.avi", .probedFrames = 2, .probedWidth = 3840},
};

TEST(AviReader, ClipsOpenWithTheirRateAndFfprobesCount) {
  REQUIRE_CLIPS();
  for (const test::ClipFacts& facts : kClips) {
    CAVIReader reader;
    test::ExpectClipFacts(clips, facts, reader);
  }
}

TEST(AviReader, ReadsRawClipWithExactPixels) {
  REQUIRE_CLIPS();
  CAVIReader reader;
  ASSERT_EQ(reader.Open((clips / "avi_320x240_15.avi").c_str()), 0);
  const std::uint32_t count = test::FrameCount(reader);
  ASSERT_EQ(count, 30u);

  // FFmpeg's own decode of the clip, top row first.
  const std::vector<std::uint8_t> bgr = test::ReadFileBytes(clips / "avi_320x240_15.bgr");
  ASSERT_EQ(bgr.size(), size_t(320) * 240 * 3 * 30);
  for (std::uint32_t i = 0; i < count; ++i) {
    ASSERT_TRUE(reader.HasMoreFrames());
    const std::uint16_t* frame = nullptr;
    ASSERT_EQ(reader.ReadNextFrame(&frame), 0) << i;
    const std::uint8_t* pic = bgr.data() + size_t(i) * 320 * 240 * 3;
    for (int y = 0; y < 288; ++y)
      for (int x = 0; x < 352; ++x) {
        const bool inside = x >= 16 && x < 336 && y >= 24 && y < 264;  // top row at buffer row 24
        const std::uint8_t* p = pic + (size_t(y - 24) * 320 + (x - 16)) * 3;
        const std::uint16_t expected = inside ? Rgb555(p[2], p[1], p[0]) : 0;
        ASSERT_EQ(At(frame, x, y), expected) << "frame " << i << " at " << x << "," << y;
      }
  }
  EXPECT_FALSE(reader.HasMoreFrames());

  // Past the end: 4, the buffer unchanged.
  const std::uint16_t* last = nullptr;
  const std::uint16_t* again = nullptr;
  std::vector<std::uint16_t> before;
  ASSERT_EQ(reader.Rewind(), 0);
  for (int i = 0; i < 30; ++i) ASSERT_EQ(reader.ReadNextFrame(&last), 0);
  before.assign(last, last + kSourcePixels);
  EXPECT_EQ(reader.ReadNextFrame(&again), kVideoNoMoreFrames);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(std::vector<std::uint16_t>(last, last + kSourcePixels), before);
  EXPECT_EQ(reader.SkipFrame(), kVideoNoMoreFrames);
}

TEST(AviReader, Mpeg4DeliversEveryFrameOfTheDecoderDelay) {
  REQUIRE_CLIPS();
  CAVIReader reader;
  ASSERT_EQ(reader.Open((clips / "avi_640x480_mpeg4.avi").c_str()), 0);
  std::vector<std::vector<std::uint16_t>> frames;
  EXPECT_EQ(test::ReadUntilFailure(reader, &frames).result, kVideoOk);
  ASSERT_EQ(frames.size(), 10u);
  // A 640 x 480 picture fills the whole buffer: no black margin.
  EXPECT_NE(At(frames.back().data(), 0, 0) | At(frames.back().data(), 351, 287), 0);
}

TEST(AviReader, FourKFramesAreCutToTheirCentre) {
  REQUIRE_CLIPS();
  CAVIReader reader;
  ASSERT_EQ(reader.Open((clips / "avi_4k.avi").c_str()), 0);
  // FFmpeg's own centre crop of the same decode (the crop filter centres).
  const std::vector<std::uint8_t> centre = test::ReadFileBytes(clips / "avi_4k_centre.bgr");
  ASSERT_EQ(centre.size(), size_t(352) * 288 * 3 * 2);
  for (int f = 0; f < 2; ++f) {
    const std::uint16_t* frame = nullptr;
    ASSERT_EQ(reader.ReadNextFrame(&frame), 0);
    for (size_t i = 0; i < kSourcePixels; ++i) {
      const std::uint8_t* p = centre.data() + (size_t(f) * kSourcePixels + i) * 3;
      ASSERT_EQ(frame[i], Rgb555(p[2], p[1], p[0])) << "frame " << f << " pixel " << i;
    }
  }
  EXPECT_FALSE(reader.HasMoreFrames());
}

TEST(AviReader, OwnWriterRatesAndLengths) {
  const fs::path scratch = test::ScratchDir("avi-own");
  test::TestAvi avi;
  avi.width = 48;
  avi.height = 32;
  for (int i = 0; i < 30; ++i) avi.frames.push_back(test::FlatBgr(48, 32, std::uint8_t(8 * i), 0, 0));

  // dwLength says 31 or 40, the file holds 30. One frame short, the last
  // picture shows once more; ten short, the frames the file lacks cannot be
  // read (7), never frozen copies of its last picture.
  const int centre = 144 * kSourceWidth + 176;
  CAVIReader reader;
  float rate = 0;
  std::uint32_t count = 0;
  for (const std::uint32_t promised : {31u, 40u}) {
    avi.length = promised;
    ASSERT_TRUE(test::WriteTestAvi(scratch / "long.avi", avi));
    ASSERT_EQ(reader.Open((scratch / "long.avi").c_str()), 0);
    reader.GetRateAndLength(&rate, &count);
    EXPECT_EQ(rate, 15.0f);
    EXPECT_EQ(count, promised);
    for (std::uint32_t i = 0; i < 31; ++i) {
      const std::uint16_t* frame = nullptr;
      ASSERT_EQ(reader.ReadNextFrame(&frame), 0) << i;
      EXPECT_EQ(frame[centre], std::min(i, 29u)) << i;  // blue 8i / 8
    }
    const std::uint16_t* frame = nullptr;
    if (promised == 40) {
      EXPECT_EQ(reader.ReadNextFrame(&frame), kVideoNotOpen);
    }
    EXPECT_EQ(reader.HasMoreFrames(), promised == 40);
    reader.Close();
  }

  // A header without a length: the frames are counted.
  avi.length = 0;
  ASSERT_TRUE(test::WriteTestAvi(scratch / "nolength.avi", avi));
  ASSERT_EQ(reader.Open((scratch / "nolength.avi").c_str()), 0);
  reader.GetRateAndLength(&rate, &count);
  EXPECT_EQ(count, 30u);
  reader.Close();

  // Scale 2, rate 1: half a frame a second has a whole-number rate of 0.
  avi.length = -1;
  avi.scale = 2;
  avi.rate = 1;
  ASSERT_TRUE(test::WriteTestAvi(scratch / "slow.avi", avi));
  EXPECT_EQ(reader.Open((scratch / "slow.avi").c_str()), kVideoUnsupported);

  // Scale 1001, rate 30000 from our own header too.
  avi.scale = 1001;
  avi.rate = 30000;
  ASSERT_TRUE(test::WriteTestAvi(scratch / "ntsc.avi", avi));
  ASSERT_EQ(reader.Open((scratch / "ntsc.avi").c_str()), 0);
  reader.GetRateAndLength(&rate, &count);
  EXPECT_EQ(rate, 29.0f);
  EXPECT_EQ(count, 30u);
}

// Frame i is the picture at stream position i: an empty chunk (a dropped
// frame) shows the picture before it, and every later frame keeps its time.
TEST(AviReader, EmptyChunksRepeatThePreviousPicture) {
  const fs::path scratch = test::ScratchDir("avi-dropped");
  test::TestAvi avi;
  avi.width = 48;
  avi.height = 32;
  std::vector<int> shown;  // the position whose picture each frame shows
  for (int i = 0; i < 190; ++i) {
    const bool dropped = i % 10 == 5;  // 19 empty chunks
    avi.frames.push_back(dropped ? std::vector<std::uint8_t>{}
                                 : test::FlatBgr(48, 32, std::uint8_t(8 * (i % 32)), std::uint8_t(8 * (i / 32)), 0));
    shown.push_back(dropped ? shown.back() : i);
  }
  ASSERT_TRUE(test::WriteTestAvi(scratch / "dropped.avi", avi));
  CAVIReader reader;
  ASSERT_EQ(reader.Open((scratch / "dropped.avi").c_str()), 0);
  EXPECT_EQ(test::FrameCount(reader), 190u);
  const int centre = 144 * kSourceWidth + 176;
  for (int i = 0; i < 190; ++i) {
    const std::uint16_t* frame = nullptr;
    ASSERT_EQ(reader.ReadNextFrame(&frame), 0) << i;
    EXPECT_EQ(frame[centre], Rgb555(0, std::uint8_t(8 * (shown[i] / 32)), std::uint8_t(8 * (shown[i] % 32)))) << i;
  }
  EXPECT_FALSE(reader.HasMoreFrames());
  // Skipping and rewinding go by position too.
  ASSERT_EQ(reader.Rewind(), 0);
  for (int i = 0; i < 15; ++i) ASSERT_EQ(reader.SkipFrame(), 0);
  const std::uint16_t* frame = nullptr;
  ASSERT_EQ(reader.ReadNextFrame(&frame), 0);
  EXPECT_EQ(frame[centre], Rgb555(0, 0, 8 * 14));  // position 15 is dropped: 14 shows
}

// A plain "ffmpeg -c copy" of a 25 fps clip into AVI writes a 50 fps header
// with every other entry empty: each picture shows for two frames, at the
// source's speed, never at double speed with a frozen end.
TEST(AviReader, PlainRemuxKeepsTheSourceTiming) {
  REQUIRE_CLIPS();
  const fs::path scratch = test::ScratchDir("avi-remux");
  const std::string source = std::string("'").append((scratch / "source.mkv").string()).append("'");
  ASSERT_TRUE(test::Ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=25 -t 2 -c:v png -pix_fmt rgb24 " + source));
  ASSERT_TRUE(test::Ffmpeg("-i " + source + " -c copy '" + (scratch / "remux.avi").string() + "'"));
  ASSERT_TRUE(test::Ffmpeg("-i " + source + " -f rawvideo -pix_fmt bgr24 '" +
                          (scratch / "source.bgr").string() + "'"));
  const std::vector<std::uint8_t> pictures = test::ReadFileBytes(scratch / "source.bgr");
  constexpr size_t kPicture = size_t(64) * 48 * 3;
  ASSERT_EQ(pictures.size(), kPicture * 50);

  CAVIReader reader;
  ASSERT_EQ(reader.Open((scratch / "remux.avi").c_str()), 0);
  float rate = 0;
  std::uint32_t count = 0;
  reader.GetRateAndLength(&rate, &count);
  EXPECT_EQ(rate, 50.0f);
  EXPECT_EQ(count, 100u);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint16_t* frame = nullptr;
    ASSERT_EQ(reader.ReadNextFrame(&frame), 0) << i;
    // 64 x 48 lands at columns 144-207 and rows 120-167.
    const std::uint8_t* picture = pictures.data() + (i / 2) * kPicture;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const std::uint8_t* p = picture + (size_t(y) * 64 + x) * 3;
        ASSERT_EQ(At(frame, 144 + x, 120 + y), Rgb555(p[2], p[1], p[0])) << "frame " << i << " at " << x << "," << y;
      }
  }
}

// A whole file whose header promises one frame more still converts, its
// last picture shown twice, also when only the index after its pictures is
// cut (the cuts inside pictures are in VideoReaderTest).
TEST(AviReader, HeaderOneFrameLongShowsTheLastPictureTwice) {
  REQUIRE_CLIPS();
  const fs::path scratch = test::ScratchDir("avi-long-header");
  const fs::path whole = scratch / "whole.avi";
  test::PacketExtent last;
  ASSERT_TRUE(test::MakeShortClip(whole, "-c:v mpeg4 -q:v 5", &last));
  constexpr std::int64_t kChunkHeader = 8;
  constexpr std::uint32_t kFrames = test::kShortClipFrames;
  std::vector<std::uint8_t> longer = test::ReadFileBytes(whole);  // the stream header's dwLength one more
  const auto strh = std::search(longer.begin(), longer.end(), "strh", "strh" + 4);
  ASSERT_NE(strh, longer.end());
  std::uint8_t* length = &*strh + kChunkHeader + 32;
  ASSERT_EQ(length[0], kFrames);
  length[0] = kFrames + 1;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"whole", longer},
      // Every picture is there; only the index after them is cut.
      {"cut in its index", {longer.begin(), longer.end() - 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFileBytes(scratch / "clip.avi", c.bytes);
    CAVIReader reader;
    ASSERT_EQ(reader.Open((scratch / "clip.avi").c_str()), 0);
    std::vector<std::vector<std::uint16_t>> frames;
    EXPECT_EQ(test::ReadUntilFailure(reader, &frames).result, kVideoOk);
    ASSERT_EQ(frames.size(), kFrames + 1);
    EXPECT_EQ(frames[kFrames], frames[kFrames - 1]);  // the last picture once more
  }
}

// A picture that cannot be decoded is 7, not the picture before it.
TEST(AviReader, UndecodablePictureIsAnError) {
  REQUIRE_CLIPS();
  const fs::path scratch = test::ScratchDir("avi-broken");
  ASSERT_TRUE(test::Ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=10 -t 2 -c:v png '" +
                          (scratch / "png.avi").string() + "'"));
  std::vector<std::uint8_t> bytes = test::ReadFileBytes(scratch / "png.avi");
  // The eighth picture's PNG signature, spoilt.
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G'};
  auto at = bytes.begin();
  for (int n = 0; n < 8; ++n) {
    at = std::search(n == 0 ? at : at + 1, bytes.end(), std::begin(signature), std::end(signature));
    ASSERT_NE(at, bytes.end());
  }
  std::fill(at, at + 16, std::uint8_t{0x55});
  test::WriteFileBytes(scratch / "broken.avi", bytes);
  CAVIReader reader;
  ASSERT_EQ(reader.Open((scratch / "broken.avi").c_str()), 0);
  const std::uint16_t* frame = nullptr;
  for (int i = 0; i < 7; ++i) ASSERT_EQ(reader.ReadNextFrame(&frame), 0) << i;
  EXPECT_EQ(reader.ReadNextFrame(&frame), kVideoNotOpen);
}

TEST(AviReader, ZeroFrameClipHasNoFrames) {
  const fs::path scratch = test::ScratchDir("avi-zero");
  test::TestAvi avi;
  ASSERT_TRUE(test::WriteTestAvi(scratch / "zero.avi", avi));
  CAVIReader reader;
  ASSERT_EQ(reader.Open((scratch / "zero.avi").c_str()), 0);
  float rate = 0;
  std::uint32_t count = 1;
  reader.GetRateAndLength(&rate, &count);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(reader.HasMoreFrames());
  const std::uint16_t* frame = nullptr;
  EXPECT_EQ(reader.ReadNextFrame(&frame), kVideoNoMoreFrames);

  // A header that announces frames the file does not hold: no picture at
  // all reads as 7, never as a frame of stale memory.
  test::TestAvi announced;
  announced.length = 5;
  ASSERT_TRUE(test::WriteTestAvi(scratch / "announced.avi", announced));
  ASSERT_EQ(reader.Open((scratch / "announced.avi").c_str()), 0);
  EXPECT_TRUE(reader.HasMoreFrames());
  EXPECT_EQ(reader.ReadNextFrame(&frame), kVideoNotOpen);
}

}  // namespace
}  // namespace quon::video

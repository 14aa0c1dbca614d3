// Real clips through the registry's readers and the encoder into a .pdb,
// read back by the viewer model, by Perl's Palm::PDB, and compared between
// the AVI and the QuickTime copy of the same pictures.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>

#include "ClipFiles.h"
#include "FakeVideoReader.h"
#include "VideoPlayback.h"
#include "converter/video/AviReader.h"
#include "converter/video/DibToFrame.h"
#include "converter/video/VideoEncoder.h"
#include "converter/video/VideoReaderRegistry.h"

namespace quon::video {
namespace {
namespace fs = std::filesystem;

struct Converted {
  test::PlayedVideo played;
  int result = -1;
};

Converted Convert(const fs::path& clip, const char* extension, int mode, float outputRate, float skipRate) {
  Converted out;
  CVideoReaderRegistry registry;
  registry.InitSupport();
  std::unique_ptr<CVideoReader> reader;
  EXPECT_EQ(registry.CreateReader(extension, &reader), 0);
  CVideoEncoder encoder(reader.get());
  EXPECT_EQ(encoder.Open(clip.c_str()), 0);
  EXPECT_EQ(encoder.SetColorMode(mode), 0);
  EXPECT_EQ(encoder.SetFrameRate(outputRate), 0);
  if (skipRate > 0) {
    EXPECT_EQ(encoder.SetSkipRate(skipRate), 0);
  }
  test::RecordingObserver observer(&encoder);
  out.result = encoder.Run(&observer);
  EXPECT_TRUE(PlayAndCheck(encoder, observer, mode, &out.played));
  encoder.Close();
  return out;
}

TEST(VideoEndToEnd, ExactClipShowsItsBlocksOnTheScreen) {
  const fs::path clips = test::ClipDir();
  if (clips.empty()) GTEST_SKIP() << "ffmpeg is missing";
  for (int mode : {kColor16Bit, kColor256}) {
    Converted c = Convert(clips / "exact_20fps.avi", "avi", mode, 20, 0);
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.played.frameRecords, test::kExactFrames);
    // Replay and look at the inside of each 32 x 32 block after frame 0: a
    // flat block survives smoothing everywhere but its 1-pixel border.
    test::ViewerModel viewer(mode);
    std::string error;
    ASSERT_TRUE(viewer.Apply(c.played.pdb.records[1], &error)) << error;
    const std::vector<std::uint8_t> bgr = test::ExactFrameBgr(0);
    for (int by = 0; by < 5; ++by)
      for (int bx = 0; bx < 5; ++bx) {
        const int x = bx * 32 + 16, y = by * 32 + 16;  // screen position
        const std::uint8_t* p = bgr.data() + (size_t(y + 64) * 352 + (x + 96)) * 3;
        std::uint16_t pixel = Rgb555(p[2], p[1], p[0]);
        if (mode == kColor256) pixel &= 0x7398;
        EXPECT_EQ(viewer.Screen()[size_t(y) * 160 + x], test::PackedPixel(pixel, mode)) << bx << "," << by;
      }
  }
}

TEST(VideoEndToEnd, AviAndMovieOfTheSamePicturesGiveTheSameDatabase) {
  const fs::path clips = test::ClipDir();
  if (clips.empty()) GTEST_SKIP() << "ffmpeg is missing";
  Converted avi = Convert(clips / "exact_20fps.avi", "avi", kColorGray16, 10, 4);
  Converted mov = Convert(clips / "exact_20fps.mov", "MOV", kColorGray16, 10, 4);
  ASSERT_EQ(avi.result, 0);
  ASSERT_EQ(mov.result, 0);
  EXPECT_EQ(avi.played.frameRecords, test::kExactFrames / 2);
  // A refresh every 250 ms at 100 ms a frame: after frames 3 (300 ms) and 5.
  EXPECT_EQ(avi.played.refreshAfterFrame, (std::vector<int>{3, 5}));
  EXPECT_EQ(avi.played.pdb.records, mov.played.pdb.records);
}

TEST(VideoEndToEnd, PalmPdbReadsTheContainer) {
  const fs::path clips = test::ClipDir();
  if (clips.empty()) GTEST_SKIP() << "ffmpeg is missing";
  std::string probe;
  if (!test::RunCommand("perl -MPalm::PDB -e 1 2>&1", &probe)) GTEST_SKIP() << "Palm::PDB is missing";
  Converted c = Convert(clips / "mov_12_5.mov", "mov", kColor256, 12.5f, 0);
  ASSERT_EQ(c.result, 0);
  std::string out;
  ASSERT_TRUE(test::RunCommand(
      "perl -MPalm::PDB -MPalm::Raw -e '$p = Palm::PDB->new; $p->Load($ARGV[0]); "
      "print join(\"|\", $p->{name}, $p->{type}, $p->{creator}, scalar @{$p->{records}}, "
      "length($p->{records}[0]{data})), \"\\n\"' '" + c.played.file.string() + "'",
      &out));
  std::ostringstream expected;
  expected << "QuonViewer Video|NVid|View|" << c.played.pdb.records.size() << "|22\n";
  EXPECT_EQ(out, expected.str());
  EXPECT_EQ(c.played.pdb.records.size(), 26u);  // header + 25 frames
}

TEST(VideoEndToEnd, StreamCutShortEndsInAnError) {
  // Cut inside the frame data: the index is lost, the stream header still
  // announces every frame. The frames the file lacks cannot be read, so the
  // conversion ends in an error with no database, never as a finished video
  // whose end is its last picture frozen.
  const fs::path clips = test::ClipDir();
  if (clips.empty()) GTEST_SKIP() << "ffmpeg is missing";
  const fs::path scratch = test::ScratchDir("e2e-cut");
  std::vector<std::uint8_t> bytes = test::ReadFileBytes(clips / "exact_20fps.avi");
  bytes.resize(bytes.size() / 2);
  test::WriteFileBytes(scratch / "cut.avi", bytes);
  CAVIReader reader;
  CVideoEncoder encoder(&reader);
  ASSERT_EQ(encoder.Open((scratch / "cut.avi").c_str()), 0);
  ASSERT_EQ(encoder.SetColorMode(kColor16Bit), 0);
  test::RecordingObserver observer(&encoder);
  EXPECT_EQ(encoder.Run(&observer), kVideoNotOpen);
  EXPECT_EQ(observer.codes.back(), kStatusError);
  EXPECT_EQ(encoder.GetDatabase(), nullptr);
}

TEST(VideoEndToEnd, ReaderFailureLeavesNoDatabase) {
  test::FakeVideoReader reader(15, 8, [](std::uint32_t, std::vector<std::uint16_t>& f) { test::FillFrame(f, 0x1234); });
  reader.failReadAt = 3;
  CVideoEncoder encoder(&reader);
  ASSERT_EQ(encoder.Open("clip"), 0);
  test::RecordingObserver observer(&encoder);
  EXPECT_EQ(encoder.Run(&observer), kVideoNotOpen);
  EXPECT_EQ(observer.codes.back(), kStatusError);
  EXPECT_EQ(encoder.GetDatabase(), nullptr);
  EXPECT_FALSE(reader.open_);
}

}  // namespace
}  // namespace quon::video

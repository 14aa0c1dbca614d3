// What the AVI reader and the movie reader over FFmpeg promise alike, one
// typed suite for both: their names, exact pixels through skips and rewinds,
// reads limited to an area, refusals, and files cut short anywhere, even
// inside their last frame.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ClipFiles.h"
#include "ReaderRuns.h"
#include "converter/video/AviReader.h"
#include "converter/video/DibToFrame.h"
#include "converter/video/QuickTimeReader.h"
#include "converter/video/VideoFormat.h"

namespace quon::video {
namespace {
namespace fs = std::filesystem;

// Each kind of file: its reader, the clips that show each promise, and where
// the kinds differ.
struct AviFiles {
  using Reader = CAVIReader;
  static constexpr const char* kName = "Microsoft Video for Windows";
  static constexpr const char* kExtension = "avi";
  static constexpr int kCloseWithoutFile = kVideoOk;
  static constexpr int kRewindWithoutFile = kVideoNotOpen;
  static constexpr const char* kExactClip = "exact_20fps.avi";
  // YUV with odd area edges inside chroma samples, larger and smaller RGB.
  static std::vector<fs::path> AreaClips(const fs::path& clips, const fs::path&) {
    return {clips / "avi_640x480_mpeg4.avi", clips / "avi_4k.avi", clips / "avi_320x240_15.avi"};
  }
  static fs::path AudioOnly(const fs::path& clips, const fs::path&) { return clips / "avi_audio_only.avi"; }
  static fs::path OtherKind(const fs::path& clips) { return clips / "mov_12_5.mov"; }
  // The first 300 bytes of a real clip: its headers end early.
  static std::vector<std::uint8_t> Truncated(const fs::path& clips) {
    std::vector<std::uint8_t> head = test::ReadFileBytes(clips / "avi_ntsc.avi");
    head.resize(300);
    return head;
  }
  // A download that stopped at two fifths: the header promises 30 frames.
  struct Cut {
    std::uint32_t promised = 30, fewest = 10, tooMany = 14;
  };
  static bool MakeCut(const fs::path& clips, const fs::path& scratch, const fs::path& cut) {
    std::vector<std::uint8_t> bytes = test::ReadFileBytes(clips / "avi_320x240_15.avi");
    bytes.resize(bytes.size() * 2 / 5);
    test::WriteFileBytes(cut, bytes);
    (void)scratch;
    return true;
  }
  static constexpr const char* kShortClipOptions = "-c:v mpeg4 -q:v 5";
  // A picture's data follows its chunk's 8-byte header.
  static constexpr std::int64_t kFrameHeader = 8;
};

struct MovieFiles {
  using Reader = CQuickTimeReader;
  static constexpr const char* kName = "Apple QuickTime for Windows";
  static constexpr const char* kExtension = "mov";
  static constexpr int kCloseWithoutFile = kVideoNoMovie;
  // The movie service's own error for a movie it does not have.
  static constexpr int kRewindWithoutFile = kVideoCannotOpen;
  static constexpr const char* kExactClip = "exact_20fps.mov";
  // RGB boxes smaller than and as large as the frame, and a larger YUV one.
  static std::vector<fs::path> AreaClips(const fs::path& clips, const fs::path& scratch) {
    const fs::path yuv = scratch / "mpeg4_640x480.mov";
    if (!test::Ffmpeg("-f lavfi -i testsrc2=size=640x480:rate=10:duration=0.5 -c:v mpeg4 '" + yuv.string() + "'"))
      return {};
    return {clips / "mov_12_5.mov", clips / "exact_20fps.mov", yuv};
  }
  static fs::path AudioOnly(const fs::path&, const fs::path& scratch) {
    const fs::path audio = scratch / "audio.mov";
    return test::Ffmpeg("-f lavfi -i anullsrc=r=8000:cl=mono -t 0.2 -c:a pcm_s16le '" + audio.string() + "'")
               ? audio
               : fs::path();
  }
  static fs::path OtherKind(const fs::path& clips) { return clips / "avi_ntsc.avi"; }
  // Its index was at the end.
  static std::vector<std::uint8_t> Truncated(const fs::path& clips) {
    std::vector<std::uint8_t> head = test::ReadFileBytes(clips / "mov_12_5.mov");
    head.resize(head.size() / 3);
    return head;
  }
  // A movie cut at a third whose index (at its start) still promises every
  // frame: 25.
  struct Cut {
    std::uint32_t promised = 25, fewest = 3, tooMany = 20;
  };
  static bool MakeCut(const fs::path& clips, const fs::path& scratch, const fs::path& cut) {
    const fs::path indexed = scratch / "indexed.mov";
    if (!test::Ffmpeg("-i '" + (clips / "mov_12_5.mov").string() + "' -c copy -movflags +faststart '" +
                      indexed.string() + "'"))
      return false;
    std::vector<std::uint8_t> bytes = test::ReadFileBytes(indexed);
    bytes.resize(bytes.size() / 3);
    test::WriteFileBytes(cut, bytes);
    return true;
  }
  static constexpr const char* kShortClipOptions = "-c:v qtrle -movflags +faststart";
  // The sample table points straight at a picture's data.
  static constexpr std::int64_t kFrameHeader = 0;
};

template <typename Files>
class VideoReaderTest : public ::testing::Test {
 protected:
  using Reader = typename Files::Reader;

  fs::path Scratch(const std::string& name) const { return test::ScratchDir(std::string(Files::kExtension) + "-" + name); }
  fs::path File(const fs::path& folder, const std::string& stem) const {
    return folder / (stem + "." + Files::kExtension);
  }
};

using FileKinds = ::testing::Types<AviFiles, MovieFiles>;
class FileKindNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return T::kExtension;
  }
};
TYPED_TEST_SUITE(VideoReaderTest, FileKinds, FileKindNames);

TYPED_TEST(VideoReaderTest, NamesItselfAndMakesFreshReaders) {
  typename TestFixture::Reader reader;
  const char* name = nullptr;
  const char* ext = nullptr;
  EXPECT_EQ(reader.GetInfo(&name, &ext), 0);
  EXPECT_STREQ(name, TypeParam::kName);
  EXPECT_STREQ(ext, TypeParam::kExtension);
  EXPECT_EQ(reader.InitSupport(), 0);
  EXPECT_NE(reader.CreateInstance(), nullptr);
  EXPECT_EQ(reader.Close(), TypeParam::kCloseWithoutFile);  // nothing to close
}

TYPED_TEST(VideoReaderTest, ExactClipMatchesItsFramesThroughSkipsAndRewinds) {
  REQUIRE_CLIPS();
  typename TestFixture::Reader reader;
  ASSERT_EQ(reader.Open((clips / TypeParam::kExactClip).c_str()), 0);
  float rate = 0;
  std::uint32_t count = 0;
  reader.GetRateAndLength(&rate, &count);
  EXPECT_EQ(rate, 20.0f);
  EXPECT_EQ(count, std::uint32_t(test::kExactFrames));
  auto expectFrame = [](const std::uint16_t* frame, int index) {
    const std::vector<std::uint8_t> bgr = test::ExactFrameBgr(index);
    for (size_t i = 0; i < kSourcePixels; ++i)
      ASSERT_EQ(frame[i], Rgb555(bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i])) << "frame " << index << " pixel " << i;
  };
  const std::uint16_t* frame = nullptr;
  for (int f = 0; f < test::kExactFrames; ++f) {
    if (f % 3 == 1) {
      ASSERT_EQ(reader.SkipFrame(), 0);
      continue;
    }
    ASSERT_EQ(reader.ReadNextFrame(&frame), 0);
    expectFrame(frame, f);
  }
  EXPECT_FALSE(reader.HasMoreFrames());
  EXPECT_EQ(reader.ReadNextFrame(&frame), kVideoNoMoreFrames);
  EXPECT_EQ(reader.SkipFrame(), kVideoNoMoreFrames);
  ASSERT_EQ(reader.Rewind(), 0);
  ASSERT_EQ(reader.ReadNextFrame(&frame), 0);
  expectFrame(frame, 0);
  ASSERT_EQ(reader.SkipFrame(), 0);
  ASSERT_EQ(reader.SkipFrame(), 0);
  ASSERT_EQ(reader.ReadNextFrame(&frame), 0);
  expectFrame(frame, 3);
}

// A reader limited to an area converts only the part of each picture that
// lands there: inside the area it must give the pixels of a whole reading.
TYPED_TEST(VideoReaderTest, AreaLimitedReadsGiveTheSamePixelsInTheArea) {
  REQUIRE_CLIPS();
  const std::vector<fs::path> files = TypeParam::AreaClips(clips, this->Scratch("area"));
  ASSERT_FALSE(files.empty());
  const FrameArea areas[] = {{95, 63, 162, 162}, {1, 3, 101, 57}, {0, 0, 352, 288}};
  for (const fs::path& clip : files) {
    for (const FrameArea& area : areas) {
      SCOPED_TRACE(clip.filename().string() + " area at " + std::to_string(area.left) + "," +
                   std::to_string(area.top));
      typename TestFixture::Reader whole, limited;
      ASSERT_EQ(whole.Open(clip.c_str()), 0);
      ASSERT_EQ(limited.Open(clip.c_str()), 0);
      limited.LimitToArea(area);
      int frames = 0;
      while (whole.HasMoreFrames()) {
        const std::uint16_t* expected = nullptr;
        const std::uint16_t* actual = nullptr;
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

// What is no video of the kind is 5 (not a valid video); 6 is for a file
// that cannot be opened at all (nothing on Linux holds a file for itself).
TYPED_TEST(VideoReaderTest, RefusesWhatItCannotRead) {
  REQUIRE_CLIPS();
  const fs::path scratch = this->Scratch("bad");
  const fs::path audio = TypeParam::AudioOnly(clips, scratch);
  ASSERT_FALSE(audio.empty());
  test::WriteFileBytes(this->File(scratch, "garbage"), {'g', 'a', 'r', 'b', 'a', 'g', 'e', 0, 1, 2, 3});
  test::WriteFileBytes(this->File(scratch, "empty"), {});
  test::WriteFileBytes(this->File(scratch, "truncated"), TypeParam::Truncated(clips));
  fs::copy_file(TypeParam::OtherKind(clips), this->File(scratch, "other_kind_renamed"));
  struct Case {
    fs::path path;
    int expected;
  };
  const Case cases[] = {
      {audio, kVideoNoMoreFrames},
      {this->File(scratch, "garbage"), kVideoUnsupported},
      {this->File(scratch, "empty"), kVideoUnsupported},
      {this->File(scratch, "truncated"), kVideoUnsupported},
      {this->File(scratch, "other_kind_renamed"), kVideoUnsupported},
      {this->File(scratch, "missing"), kVideoCannotOpen},
      {scratch, kVideoCannotOpen},
  };
  for (const Case& c : cases) {
    typename TestFixture::Reader reader;
    EXPECT_EQ(reader.Open(c.path.c_str()), c.expected) << c.path;
    EXPECT_FALSE(reader.HasMoreFrames());
    const std::uint16_t* frame = nullptr;
    EXPECT_EQ(reader.ReadNextFrame(&frame), kVideoNotOpen);
  }
  typename TestFixture::Reader reader;
  EXPECT_EQ(reader.Open(nullptr), kVideoBadArgument);
  EXPECT_EQ(reader.Rewind(), TypeParam::kRewindWithoutFile);
  EXPECT_EQ(reader.SkipFrame(), kVideoNotOpen);
}

// A file cut short (a download that stopped) reads up to the cut, then
// answers 7: its frames cannot be read, and the conversion must not end as
// if it were whole with part of them.
TYPED_TEST(VideoReaderTest, CutFileEndsInAnError) {
  REQUIRE_CLIPS();
  const fs::path scratch = this->Scratch("cut");
  const fs::path cut = this->File(scratch, "cut");
  ASSERT_TRUE(TypeParam::MakeCut(clips, scratch, cut));
  typename TestFixture::Reader reader;
  ASSERT_EQ(reader.Open(cut.c_str()), 0);
  const typename TypeParam::Cut expected;
  EXPECT_EQ(test::FrameCount(reader), expected.promised);  // what the file promises
  const test::ReadRun run = test::ReadUntilFailure(reader);
  EXPECT_EQ(run.result, kVideoNotOpen);
  EXPECT_GE(run.frames, expected.fewest);
  EXPECT_LT(run.frames, expected.tooMany);
}

// A clip cut at or inside its last picture is a cut file like any other: its
// last frame cannot be read (7), never the picture before it again nor a
// picture decoded from part of its data, nor a frame left out of the count.
TYPED_TEST(VideoReaderTest, ClipCutInItsLastPictureEndsInAnError) {
  REQUIRE_CLIPS();
  const fs::path scratch = this->Scratch("cut-last");
  const fs::path whole = this->File(scratch, "whole");
  test::PacketExtent last;
  ASSERT_TRUE(test::MakeShortClip(whole, TypeParam::kShortClipOptions, &last));
  const std::vector<std::uint8_t> bytes = test::ReadFileBytes(whole);
  struct Case {
    const char* name;
    std::int64_t size;
    std::uint32_t frames;  // read before the end or the failure
    int result;
  };
  const Case cases[] = {
      {"whole", std::int64_t(bytes.size()), test::kShortClipFrames, kVideoOk},
      {"cut where its last picture starts", last.pos - TypeParam::kFrameHeader, test::kShortClipFrames - 1,
       kVideoNotOpen},
      {"a sixth of its last picture", last.pos + last.size / 6, test::kShortClipFrames - 1, kVideoNotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path clip = this->File(scratch, "clip");
    test::WriteFileBytes(clip, {bytes.begin(), bytes.begin() + c.size});
    typename TestFixture::Reader reader;
    ASSERT_EQ(reader.Open(clip.c_str()), 0);
    EXPECT_EQ(test::FrameCount(reader), test::kShortClipFrames);
    const test::ReadRun run = test::ReadUntilFailure(reader);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.frames, c.frames);
  }
}

}  // namespace
}  // namespace quon::video

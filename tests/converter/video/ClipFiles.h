#pragma once
// Test clips made at test time by the ffmpeg command line (never committed),
// once per build folder under a file lock, and ffprobe's view of them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace quon::video::test {

// The clip folder, made on first use; empty when ffmpeg is missing or the
// clips cannot be made (tests then skip).
std::filesystem::path ClipDir();

// Opens a test that needs the clips: `clips` names their folder, and the
// test skips when there are none.
#define REQUIRE_CLIPS()                                            \
  const std::filesystem::path clips = ::quon::video::test::ClipDir(); \
  if (clips.empty()) GTEST_SKIP() << "ffmpeg is missing"

// The exact-content clip: kExactFrames frames of 352 x 288 flat 32 x 32
// blocks at 20 fps, colours multiples of 8, some blocks changing per frame.
inline constexpr int kExactFrames = 12;
std::vector<std::uint8_t> ExactFrameBgr(int frame);  // BGR24, top row first

// Runs a shell command; its standard output, and whether it exited with 0.
bool RunCommand(const std::string& command, std::string* output);
// Runs the ffmpeg command line, quietly, with `arguments`; true on success.
bool Ffmpeg(const std::string& arguments);
// A 40 s clip of 352 x 288 frames at 15 fps in MPEG-4, long enough to be
// stopped while it converts; true on success.
bool MakeLongClip(const std::filesystem::path& clip);

struct ProbeInfo {
  std::int64_t frames = -1;
  std::string rate;  // "num/den"
  int width = 0;
  int height = 0;
};
// ffprobe -count_frames on the first video stream.
bool Probe(const std::filesystem::path& clip, ProbeInfo* info);

// Where ffprobe finds the data of the first video stream's last packet.
struct PacketExtent {
  std::int64_t pos = -1;
  std::int64_t size = 0;
};
bool LastVideoPacket(const std::filesystem::path& clip, PacketExtent* extent);

// A clip of kShortClipFrames 64 x 48 frames at 15 fps, made by ffmpeg with
// the output options `codec`, and where its last packet's data lies.
inline constexpr std::uint32_t kShortClipFrames = 20;
bool MakeShortClip(const std::filesystem::path& clip, const std::string& codec, PacketExtent* last);

using quon::testing::ReadFileBytes;
using quon::testing::WriteFileBytes;

// A fresh empty folder for one test's own files.
std::filesystem::path ScratchDir(const std::string& name);

}  // namespace quon::video::test

/*
 * Builds and inspects the video clips the tests read, all through the shell. RunCommand hands a
 * command line to popen and collects its standard output, and Ffmpeg, Probe and LastVideoPacket
 * are built on it. ClipDir makes the shared clip folder once for each stamp of the generating
 * script. It holds an exclusive flock so that test processes running side by side build the folder
 * only once while the others wait. ExactFrameBgr supplies the raw frames written into that folder
 * before the script runs. ScratchDir gives each test process its own fresh folder.
 */
#include "ClipFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>

namespace quon::video::test {
namespace fs = std::filesystem;

bool RunCommand(const std::string& command, std::string* output) {
  // popen runs the command through the shell, so the single quotes that callers put around paths
  // are read by the shell.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::array<char, 4096> buffer;
  std::string text;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) text.append(buffer.data(), n);
  // The output is stored even when the command failed; success means only that pclose reported an
  // exit status of 0.
  const int status = pclose(pipe);
  if (output != nullptr) *output = text;
  return status == 0;
}

bool Ffmpeg(const std::string& arguments) {
  return RunCommand("ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments, nullptr);
}

bool MakeLongClip(const fs::path& clip) {
  // 40 seconds at 15 fps is 600 frames.
  return Ffmpeg("-f lavfi -i testsrc2=size=352x288:rate=15:duration=40 -c:v mpeg4 -q:v 5 '" + clip.string() + "'");
}

std::vector<std::uint8_t> ExactFrameBgr(int frame) {
  constexpr int kWidth = 352, kHeight = 288, kBlock = 32;
  std::vector<std::uint8_t> bgr(size_t(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int bx = x / kBlock, by = y / kBlock;
      // Most blocks keep their colour; every frame a diagonal band moves on.
      const bool moving = (bx + by + frame) % 4 == 0;
      const int shift = moving ? frame * 5 : 0;
      std::uint8_t* p = bgr.data() + (size_t(y) * kWidth + x) * 3;
      // Each channel is a multiple of 8 from 0 to 248, so a conversion that drops the low three
      // bits loses nothing.
      p[0] = std::uint8_t(((bx * 7 + by * 3 + shift) % 32) * 8);
      p[1] = std::uint8_t(((bx * 2 + by * 9 + 3 * shift) % 32) * 8);
      p[2] = std::uint8_t(((bx * 5 + by * 11 + 7 * shift) % 32) * 8);
    }
  }
  return bgr;
}

namespace {

// The clips belong to one version of the script that makes them: its text
// is the stamp, so an edited script makes them again.
std::string ClipStamp(const fs::path& script) {
  const std::vector<std::uint8_t> text = ReadFileBytes(script);
  // The stamp also holds kExactFrames, so changing the frame count remakes the clips as well.
  return std::to_string(std::hash<std::string>{}(std::string(text.begin(), text.end()))) + " " +
         std::to_string(kExactFrames) + "\n";
}

bool StampMatches(const fs::path& dir, const std::string& stamp) {
  const std::vector<std::uint8_t> have = ReadFileBytes(dir / "clips.done");
  return std::string(have.begin(), have.end()) == stamp;
}

}  // namespace

fs::path ClipDir() {
  const fs::path dir = fs::path(QUON_BINARY_DIR) / "test-clips" / "video";
  const fs::path script = fs::path(QUON_SOURCE_DIR) / "tests/converter/video/make_clips.sh";
  const std::string stamp = ClipStamp(script);
  std::error_code ec;
  fs::create_directories(dir, ec);
  // This is a quick check without the lock, for the common case where the clips already exist.
  if (StampMatches(dir, stamp)) return dir;
  if (!RunCommand("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1", nullptr))
    return {};
  // Test processes run side by side: one makes the clips, the others wait.
  const int lock = open((dir / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0) return {};
  // This blocks until no other process holds the lock.
  flock(lock, LOCK_EX);
  // The stamp is checked again under the lock because another process may have made the clips
  // while this one waited.
  bool ok = StampMatches(dir, stamp);
  if (!ok) {
    // The old stamp goes first, so a build that fails or stops part way never leaves a matching
    // stamp behind.
    fs::remove(dir / "clips.done", ec);
    std::vector<std::uint8_t> raw;
    for (int f = 0; f < kExactFrames; ++f) {
      const std::vector<std::uint8_t> frame = ExactFrameBgr(f);
      raw.insert(raw.end(), frame.begin(), frame.end());
    }
    WriteFileBytes(dir / "frames.raw", raw);
    ok = RunCommand("bash '" + script.string() + "' '" + dir.string() + "' 2>&1", nullptr);
    // The stamp is written only after the script succeeded, and that is what later StampMatches
    // calls look for.
    if (ok) WriteFileBytes(dir / "clips.done", std::vector<std::uint8_t>(stamp.begin(), stamp.end()));
  }
  flock(lock, LOCK_UN);
  close(lock);
  // An empty path makes REQUIRE_CLIPS skip the test.
  return ok ? dir : fs::path();
}

bool Probe(const fs::path& clip, ProbeInfo* info) {
  std::string out;
  const std::string command =
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames,r_frame_rate,width,height -of default=noprint_wrappers=1 '" +
      clip.string() + "'";
  if (!RunCommand(command, &out)) return false;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    // Lines without '=' are skipped, and keys that ffprobe does not print leave ProbeInfo's
    // defaults in place.
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "nb_read_frames") info->frames = std::stoll(value);
    if (key == "r_frame_rate") info->rate = value;
    if (key == "width") info->width = std::stoi(value);
    if (key == "height") info->height = std::stoi(value);
  }
  return true;
}

bool LastVideoPacket(const fs::path& clip, PacketExtent* extent) {
  std::string out;
  if (!RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pos,size "
                  "-of default=noprint_wrappers=1 '" + clip.string() + "'",
                  &out))
    return false;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {  // each packet's pos and size, the last one stays
    if (line.rfind("pos=", 0) == 0) extent->pos = std::stoll(line.substr(4));
    if (line.rfind("size=", 0) == 0) extent->size = std::stoll(line.substr(5));
  }
  // With a fresh PacketExtent, output with no packet lines leaves pos at -1, and the call returns
  // false.
  return extent->pos >= 0 && extent->size > 0;
}

bool MakeShortClip(const fs::path& clip, const std::string& codec, PacketExtent* last) {
  return Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=15 -frames:v " + std::to_string(kShortClipFrames) + " " +
                codec + " '" + clip.string() + "'") &&
         LastVideoPacket(clip, last);
}

fs::path ScratchDir(const std::string& name) {
  const fs::path dir = fs::path(QUON_BINARY_DIR) / "test-scratch" / "video" /
                       (name + "-" + std::to_string(getpid()));
  std::error_code ec;
  // This removes whatever an earlier run left under the same name, so the folder starts empty.
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  return dir;
}

}  // namespace quon::video::test

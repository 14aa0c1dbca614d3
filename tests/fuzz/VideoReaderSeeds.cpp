// Writes the seed corpus of fuzz_video_readers into the folder given as the
// first argument: the video tests' small clips (made by the ffmpeg command
// line, as the tests make them), files cut short the ways the tests cut
// them, and the tests' own AVI files. Each seed starts with the byte that
// picks its reader (see VideoReadersFuzz.cpp).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/converter/video/ClipFiles.h"
#include "tests/converter/video/TestAviWriter.h"

namespace {

namespace fs = std::filesystem;
namespace test = quon::video::test;

// Larger clips only slow every run down: the fuzzer grows what it needs.
constexpr std::uintmax_t kMaxSeedBytes = 256 * 1024;
constexpr std::uint8_t kAviSeed = 0;
constexpr std::uint8_t kMovieSeed = 1;

class Corpus {
 public:
  explicit Corpus(fs::path folder) : folder_(std::move(folder)) { fs::create_directories(folder_); }

  void Add(const std::string& name, std::uint8_t walk, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty() || bytes.size() > kMaxSeedBytes) return;
    std::vector<std::uint8_t> seed{walk};
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    test::WriteFileBytes(folder_ / name, seed);
    ++count_;
  }
  // The whole file, and cut at two fifths and a third (a stopped download),
  // after its first 300 bytes (headers that end early) and inside its last
  // picture.
  void AddWithCuts(const std::string& name, std::uint8_t walk, const fs::path& file) {
    const std::vector<std::uint8_t> bytes = test::ReadFileBytes(file);
    Add(name, walk, bytes);
    Add(name + "-cut-2of5", walk, Head(bytes, bytes.size() * 2 / 5));
    Add(name + "-cut-1of3", walk, Head(bytes, bytes.size() / 3));
    Add(name + "-cut-300", walk, Head(bytes, 300));
    test::PacketExtent last;
    if (test::LastVideoPacket(file, &last) && last.pos + last.size / 2 < std::int64_t(bytes.size()))
      Add(name + "-cut-last", walk, Head(bytes, std::size_t(last.pos + last.size / 2)));
  }
  int Count() const { return count_; }

 private:
  static std::vector<std::uint8_t> Head(const std::vector<std::uint8_t>& bytes, std::size_t size) {
    return {bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(size, bytes.size()))};
  }

  fs::path folder_;
  int count_ = 0;
};

std::uint8_t WalkFor(const fs::path& file) { return file.extension() == ".mov" ? kMovieSeed : kAviSeed; }

// The tests' own AVI files: promised lengths longer than the file, no
// length, a rate below one frame a second, dropped frames, no frames.
void AddOwnAvis(Corpus& corpus, const fs::path& scratch) {
  struct Case {
    const char* name;
    std::uint32_t scale, rate;
    std::int64_t length;
    int frames;
    bool dropped;
  };
  const Case cases[] = {
      {"own-long", 1, 15, 31, 30, false},    {"own-short", 1, 15, 40, 30, false},
      {"own-nolength", 1, 15, 0, 30, false}, {"own-slow", 2, 1, -1, 30, false},
      {"own-ntsc", 1001, 30000, -1, 30, false}, {"own-dropped", 1, 15, -1, 30, true},
      {"own-zero", 1, 15, -1, 0, false},     {"own-announced", 1, 15, 5, 0, false},
  };
  for (const Case& c : cases) {
    test::TestAvi avi;
    avi.width = 48;
    avi.height = 32;
    avi.scale = c.scale;
    avi.rate = c.rate;
    avi.length = c.length;
    for (int i = 0; i < c.frames; ++i)
      avi.frames.push_back(c.dropped && i % 10 == 5 ? std::vector<std::uint8_t>{}
                                                   : test::FlatBgr(48, 32, std::uint8_t(8 * i), 0, 0));
    const fs::path file = scratch / (std::string(c.name) + ".avi");
    if (test::WriteTestAvi(file, avi)) corpus.Add(c.name, kAviSeed, test::ReadFileBytes(file));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  Corpus corpus{fs::path(argv[1])};
  const fs::path scratch = test::ScratchDir("fuzz-seeds");
  AddOwnAvis(corpus, scratch);

  const fs::path clips = test::ClipDir();
  if (clips.empty()) {
    std::fprintf(stderr, "ffmpeg is missing: only the tests' own AVI files are seeds\n");
  } else {
    for (const fs::directory_entry& entry : fs::directory_iterator(clips)) {
      const fs::path& file = entry.path();
      if (file.extension() == ".avi" || file.extension() == ".mov")
        corpus.AddWithCuts(file.filename().string(), WalkFor(file), file);
    }
    // The short clips of the cut tests, in the codecs they use.
    const std::pair<const char*, const char*> shortClips[] = {
        {"short-mpeg4.avi", "-c:v mpeg4 -q:v 5"},
        {"short-png.avi", "-c:v png"},
        {"short-qtrle.mov", "-c:v qtrle -movflags +faststart"},
        {"short-mpeg4.mov", "-c:v mpeg4"},
    };
    for (const auto& [name, codec] : shortClips) {
      test::PacketExtent last;
      const fs::path file = scratch / name;
      if (test::MakeShortClip(file, codec, &last)) corpus.AddWithCuts(name, WalkFor(file), file);
    }
  }
  std::printf("%d seeds in %s\n", corpus.Count(), argv[1]);
  fs::remove_all(scratch);
  return corpus.Count() > 0 ? 0 : 1;
}

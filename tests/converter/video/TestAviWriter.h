#pragma once
// A small writer of uncompressed AVI files (RIFF "AVI " with hdrl, avih,
// strl, strh 'vids', strf, movi '00db' chunks and idx1) whose stream header
// fields the tests set directly.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace quon::video::test {

struct TestAvi {
  int width = 32;
  int height = 24;
  std::uint32_t scale = 1;
  std::uint32_t rate = 15;
  std::int64_t length = -1;  // dwLength; -1 means the number of frames
  // Each frame: height rows of width BGR24 pixels, top row first. Stored
  // bottom-up, rows padded to 4 bytes. An empty frame is written as a chunk
  // of no bytes: a dropped frame, which shows the picture before it.
  std::vector<std::vector<std::uint8_t>> frames;
};

bool WriteTestAvi(const std::filesystem::path& path, const TestAvi& avi);

// A frame of one flat colour.
std::vector<std::uint8_t> FlatBgr(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red);

}  // namespace quon::video::test

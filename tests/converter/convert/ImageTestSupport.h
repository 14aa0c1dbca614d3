#pragma once
// Helpers for the image tests: fixtures made with ImageMagick's command line
// or in memory with Magick++, a plain reader of the database layout, and the
// independent decoders (liblzo2, ImageMagick's Targa reader).

#include <Magick++.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "converter/convert/ImageEngine.h"

namespace quon::image_test {

// A fresh folder for this test process, removed at exit.
const std::filesystem::path& TempDir();

// Runs a shell command; its exit status (0 = success).
int Run(const std::string& command);
// Runs a shell command and returns its standard output.
std::string Capture(const std::string& command);

// Makes a file with ImageMagick's convert: `convert <args> <dir>/<name>`.
// Returns the path; fails the test when convert fails.
std::filesystem::path MakeFile(const std::string& name, const std::string& args);

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// An image of `colours` (ImageMagick colour names), `width` pixels wide,
// filled row by row; missing pixels stay white.
Magick::Image MakeImage(size_t width, size_t height, const std::vector<std::string>& colours = {});
ImageSlot Wrap(const Magick::Image& image);

// Loads a file through the engine; fails the test when loading fails.
ImageSlot Load(const std::filesystem::path& path);

struct ParsedDatabase {
  std::string name;
  std::string type;
  std::string creator;
  std::vector<std::vector<std::uint8_t>> records;
};
// Parses a .pdb image laid out as the builder writes it.
ParsedDatabase ParseDatabase(std::span<const std::uint8_t> bytes);

// liblzo2's LZO1X decoder on a stream without its 8-byte header; empty when
// it fails or does not give exactly `expected` bytes.
std::vector<std::uint8_t> LzoDecode(std::span<const std::uint8_t> stream, size_t expected);

// Decodes run-length items as a Truevision Targa RLE file through
// ImageMagick's TGA reader (8-bit gray, one row of `n` pixels).
std::vector<std::uint8_t> RunLengthDecodeViaTga(std::span<const std::uint8_t> items, size_t n);

// Reads big-endian fields.
inline std::uint16_t Be16(std::span<const std::uint8_t> b, size_t o) {
  return static_cast<std::uint16_t>(b[o] << 8 | b[o + 1]);
}
inline std::uint32_t Be32(std::span<const std::uint8_t> b, size_t o) {
  return std::uint32_t{b[o]} << 24 | std::uint32_t{b[o + 1]} << 16 | std::uint32_t{b[o + 2]} << 8 | b[o + 3];
}

}  // namespace quon::image_test

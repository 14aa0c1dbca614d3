/*
 * Provides the shared helpers for the image tests. A single temporary folder, created on first
 * use, receives the fixtures that the convert command makes and the files of the Targa round trip.
 * The other helpers build or load engine images and read the formats under test independently: the
 * database header and records, LZO1X streams through liblzo2, and run-length items that convert
 * decodes as a Targa file.
 */
#include "ImageTestSupport.h"

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>

#include "tests/support/TempFolder.h"

namespace quon::image_test {

const std::filesystem::path& TempDir() {
  static quon::testing::TempFolder folder;
  return folder.path();
}

// system returns a wait status; anything but a normal exit becomes -1.
int Run(const std::string& command) {
  const int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string Capture(const std::string& command) {
  std::string out;
  // Using pclose as the deleter closes the pipe on every return. An empty string comes back when
  // popen fails.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 4096> buf;
  size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0) out.append(buf.data(), n);
  return out;
}

std::filesystem::path MakeFile(const std::string& name, const std::string& args) {
  const auto path = TempDir() / name;
  // The path is single-quoted for the shell and convert's errors are dropped. EXPECT rather than
  // ASSERT lets the caller go on with the path.
  const std::string command = "convert " + args + " '" + path.string() + "' 2>/dev/null";
  EXPECT_EQ(Run(command), 0) << command;
  return path;
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Magick::Image MakeImage(size_t width, size_t height, const std::vector<std::string>& colours) {
  ImageEngine_initialize(nullptr);
  Magick::Image image(Magick::Geometry(width, height), Magick::Color("white"));
  image.type(Magick::TrueColorType);
  // Colour i goes to x = i % width, y = i / width, so with width 2 the third colour lands at (0,
  // 1). Colours beyond width * height are ignored.
  for (size_t i = 0; i < colours.size() && i < width * height; ++i) {
    image.pixelColor(i % width, i / width, Magick::Color(colours[i]));
  }
  return image;
}

ImageSlot Wrap(const Magick::Image& image) {
  return std::make_unique<CImageWrapper>(std::make_unique<Magick::Image>(image));
}

ImageSlot Load(const std::filesystem::path& path) {
  ImageSlot slot;
  EXPECT_EQ(ImageEngine_loadFromFile(path.c_str(), &slot), 0) << path;
  return slot;
}

ParsedDatabase ParseDatabase(std::span<const std::uint8_t> b) {
  ParsedDatabase db;
  // Needs the 78-byte header. The name is the first 32 bytes up to a NUL, the type is at 60, the
  // creator at 64 and the big-endian record count at 76. After that come 8-byte entries, each
  // starting with a 4-byte offset.
  if (b.size() < 78) return db;
  db.name.assign(reinterpret_cast<const char*>(b.data()), 32);
  db.name.resize(db.name.find('\0') == std::string::npos ? 32 : db.name.find('\0'));
  db.type.assign(reinterpret_cast<const char*>(b.data() + 60), 4);
  db.creator.assign(reinterpret_cast<const char*>(b.data() + 64), 4);
  const size_t n = Be16(b, 76);
  for (size_t i = 0; i < n; ++i) {
    const size_t start = Be32(b, 78 + 8 * i);
    // Each record runs to the next record's offset, and the last one to the end of the bytes. Any
    // offset out of order or past the end empties the whole result.
    const size_t end = i + 1 < n ? Be32(b, 78 + 8 * (i + 1)) : b.size();
    if (start > end || end > b.size()) return ParsedDatabase{};
    db.records.emplace_back(b.begin() + static_cast<long>(start), b.begin() + static_cast<long>(end));
  }
  return db;
}

std::vector<std::uint8_t> LzoDecode(std::span<const std::uint8_t> stream, size_t expected) {
  static const bool ready = lzo_init() == LZO_E_OK;
  if (!ready) return {};
  // The extra room lets a longer output finish, so the length check rejects it.
  std::vector<std::uint8_t> out(expected + 64);
  lzo_uint outLen = out.size();
  const int rc = lzo1x_decompress_safe(stream.data(), stream.size(), out.data(), &outLen, nullptr);
  if (rc != LZO_E_OK || outLen != expected) return {};
  out.resize(outLen);
  return out;
}

std::vector<std::uint8_t> RunLengthDecodeViaTga(std::span<const std::uint8_t> items, size_t n) {
  static std::atomic<int> counter{0};
  // The counter gives every call its own file names in the shared folder.
  const int id = ++counter;
  const auto tga = TempDir() / ("rle" + std::to_string(id) + ".tga");
  const auto raw = TempDir() / ("rle" + std::to_string(id) + ".gray");
  // The library's policy caps sides at 16,000 pixels: wrap long streams into
  // rows of at most 8,000 (packets may run across rows in its reader) and pad
  // the last row with literal packets.
  const size_t width = std::max<size_t>(1, std::min<size_t>(n, 8000));
  // For n = 20000 this gives width 8000, height 3 and 4000 pixels of padding.
  const size_t height = std::max<size_t>(1, (n + width - 1) / width);
  // Builds an 18-byte Targa header: image type 11 (run-length gray), width and height
  // little-endian, 8 bits per pixel, and descriptor 0x20 for rows stored top down.
  std::vector<std::uint8_t> file = {0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
                               static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8),
                               8, 0x20};
  file.insert(file.end(), items.begin(), items.end());
  // Pads with literal packets of up to 128 zeros, each with control byte k - 1. For example, 4000
  // pixels take 31 packets of 128 and one of 32.
  for (size_t pad = width * height - n; pad > 0;) {
    const size_t k = std::min<size_t>(pad, 128);
    file.push_back(static_cast<std::uint8_t>(k - 1));
    file.insert(file.end(), k, 0);
    pad -= k;
  }
  WriteBytes(tga, file);
  if (Run("convert 'tga:" + tga.string() + "' -depth 8 'gray:" + raw.string() + "' 2>/dev/null") != 0)
    return {};
  std::vector<std::uint8_t> out = ReadBytes(raw);
  if (out.size() != width * height) return {};
  out.resize(n);
  return out;
}

}  // namespace quon::image_test

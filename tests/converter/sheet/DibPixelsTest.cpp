/*
 * Checks the 16-bit bottom-up DIB decoding: DibToRgb turns stored rows into top-down 8-bit RGB
 * triples, IsDrawableDib refuses headers and pixel counts it cannot draw, and the decoding is
 * compared with ImageMagick's reading of the same pixels saved as a BMP file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "converter/sheet/DibPixels.h"

using namespace quon::sheet;
using quon::BitmapInfoHeader;

namespace {

// A 40-byte header with one plane and 16 bits per pixel; biSizeImage is the padded row size times
// the height, so a 3-wide image counts 8 bytes per row.
BitmapInfoHeader Header(int32_t w, int32_t h) {
  BitmapInfoHeader hd;
  hd.biSize = 40;
  hd.biWidth = w;
  hd.biHeight = h;
  hd.biPlanes = 1;
  hd.biBitCount = 16;
  hd.biSizeImage = static_cast<uint32_t>(quon::DibStride(static_cast<uint64_t>(w), 16) * static_cast<std::size_t>(h));
  return hd;
}

TEST(DibPixels, BottomUpRgb555BecomesTopDownRgb) {
  // Stored bottom row red, green; top row blue, white.
  const std::vector<uint16_t> pixels = {0x7C00, 0x03E0, 0x001F, 0x7FFF};
  const auto rgb = DibToRgb(Header(2, 2), pixels);
  const std::vector<uint8_t> expected = {0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0};
  EXPECT_EQ(rgb, expected);
  // Channels of 17, 1 and 30 out of 31 come out as 140, 8 and 247; the second value in the vector
  // below is row padding, since one 2-byte pixel fills a 4-byte row.
  const uint16_t odd = (17 << 10) | (1 << 5) | 30;
  EXPECT_EQ(DibToRgb(Header(1, 1), std::vector<uint16_t>{odd, 0}),
            (std::vector<uint8_t>{140, 8, 247}));
}

TEST(DibPixels, UntrustedHeadersAreRefused) {
  const std::vector<uint16_t> plenty(161 * 161 + 2, 0);
  auto bad = Header(2, 2);
  bad.biBitCount = 24;
  EXPECT_FALSE(IsDrawableDib(bad, plenty.size()));
  // 160 pixels wide is drawn and 161 is not; top-down (negative) heights, zero widths and any
  // compression are refused too.
  EXPECT_FALSE(IsDrawableDib(Header(161, 10), plenty.size()));
  EXPECT_FALSE(IsDrawableDib(Header(10, -10), plenty.size()));
  EXPECT_FALSE(IsDrawableDib(Header(0, 10), plenty.size()));
  auto compressed = Header(2, 2);
  compressed.biCompression = 3;
  EXPECT_FALSE(IsDrawableDib(compressed, plenty.size()));
  // Rows are padded to 4 bytes: 3 pixels wide needs 4 values per row.
  EXPECT_FALSE(IsDrawableDib(Header(3, 2), 7));
  EXPECT_TRUE(IsDrawableDib(Header(3, 2), 8));
  EXPECT_TRUE(DibToRgb(Header(3, 2), std::vector<uint16_t>(7)).empty());
  EXPECT_TRUE(IsDrawableDib(Header(160, 160), 160 * 160));
}

TEST(DibPixels, SameColoursAsImageMagickReadsFromABmpFile) {
  const int w = 5, h = 3;
  auto header = Header(w, h);
  // Five pixels take 10 bytes, padded to 12, so 6 values per row and 18 in all.
  std::vector<uint16_t> pixels(quon::DibStride(static_cast<uint64_t>(w), 16) / 2 * h);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>((i * 2731u + 977u) & 0x7FFF);

  const auto dir = std::filesystem::temp_directory_path() / ("quon-dib-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto bmp = dir / "x.bmp";
  {
    std::ofstream out(bmp, std::ios::binary);
    const uint32_t imageBytes = header.biSizeImage;
    // The 14-byte file header plus the 40-byte info header; the pixels start right after them, at
    // 54.
    const uint32_t fileSize = 14 + 40 + imageBytes;
    const uint32_t offset = 54;
    const uint32_t reserved = 0;
    out.write("BM", 2);
    out.write(reinterpret_cast<const char*>(&fileSize), 4);
    out.write(reinterpret_cast<const char*>(&reserved), 4);
    out.write(reinterpret_cast<const char*>(&offset), 4);
    out.write(reinterpret_cast<const char*>(&header), 40);
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size() * 2));
  }
  const std::string command = "convert " + bmp.string() + " -depth 8 rgb:-";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  // One byte more than the picture needs, so any extra output from convert makes the comparison
  // fail instead of being cut off.
  std::vector<uint8_t> magick(static_cast<std::size_t>(w * h * 3) + 1);
  const std::size_t got = fread(magick.data(), 1, magick.size(), pipe);
  pclose(pipe);
  std::filesystem::remove_all(dir);
  magick.resize(got);
  EXPECT_EQ(magick, DibToRgb(header, pixels));
}

}  // namespace

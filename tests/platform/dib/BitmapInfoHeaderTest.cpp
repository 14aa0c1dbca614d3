// The shared bitmap header: byte layout on disk and row padding.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/dib/BitmapInfoHeader.h"

namespace quon {
namespace {

// Each field gets a value whose bytes all differ, so a swapped, misplaced or truncated field shows
// up in the byte comparison. The negative height and pels check that signed fields are written as
// two's complement.
TEST(BitmapInfoHeader, WritesLittleEndianFieldByFieldAndReadsBack) {
  BitmapInfoHeader h;
  h.biSize = kBitmapHeaderSize;
  h.biWidth = 0x01020304;
  h.biHeight = -2;
  h.biPlanes = 1;
  h.biBitCount = 0x1234;
  h.biCompression = kBiRgb;
  h.biSizeImage = 0xA0B0C0D0u;
  h.biXPelsPerMeter = 2835;
  h.biYPelsPerMeter = -1;
  h.biClrUsed = 256;
  h.biClrImportant = 0xFFFFFFFFu;
  std::array<uint8_t, kBitmapHeaderSize> bytes{};
  WriteBitmapHeader(h, bytes.data());

  // These forty bytes are little-endian in field order. So biWidth 0x01020304 becomes 4 3 2 1,
  // biHeight -2 becomes FE FF FF FF, the 16-bit biBitCount 0x1234 becomes 34 12, and 2835, which
  // is 0x0B13, becomes 13 0B.
  const std::array<uint8_t, kBitmapHeaderSize> expected = {
      40, 0, 0, 0,  4, 3, 2, 1,  0xFE, 0xFF, 0xFF, 0xFF,  1, 0,  0x34, 0x12,
      0, 0, 0, 0,  0xD0, 0xC0, 0xB0, 0xA0,  0x13, 0x0B, 0, 0,  0xFF, 0xFF, 0xFF, 0xFF,
      0, 1, 0, 0,  0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(bytes, expected);

  const BitmapInfoHeader back = ReadBitmapHeader(bytes.data());
  EXPECT_EQ(back.biSize, h.biSize);
  EXPECT_EQ(back.biWidth, h.biWidth);
  EXPECT_EQ(back.biHeight, h.biHeight);
  EXPECT_EQ(back.biPlanes, h.biPlanes);
  EXPECT_EQ(back.biBitCount, h.biBitCount);
  EXPECT_EQ(back.biCompression, h.biCompression);
  EXPECT_EQ(back.biSizeImage, h.biSizeImage);
  EXPECT_EQ(back.biXPelsPerMeter, h.biXPelsPerMeter);
  EXPECT_EQ(back.biYPelsPerMeter, h.biYPelsPerMeter);
  EXPECT_EQ(back.biClrUsed, h.biClrUsed);
  EXPECT_EQ(back.biClrImportant, h.biClrImportant);
}

TEST(BitmapInfoHeader, RowsArePaddedToFourBytes) {
  struct Case {
    uint64_t width;
    uint32_t bits;
    uint64_t stride;
  };
  // The stride is width times bits, rounded up to a multiple of 32 bits, in bytes. For example, 33
  // x 1 is 33 bits, which rounds to 64 bits or 8 bytes, and 5 x 24 is 120 bits, which rounds to 16
  // bytes. The last case, 0x1FFFFFFFC, needs more than 32 bits to hold.
  for (const Case c : {Case{1, 1, 4}, Case{32, 1, 4}, Case{33, 1, 8}, Case{3, 16, 8}, Case{160, 16, 320},
                       Case{1, 24, 4}, Case{5, 24, 16}, Case{352, 24, 1056}, Case{0, 16, 0},
                       Case{0x7FFFFFFF, 32, 0x1FFFFFFFCull}}) {
    EXPECT_EQ(DibStride(c.width, c.bits), c.stride) << c.width << " x " << c.bits;
  }
}

}  // namespace
}  // namespace quon

// The packed-DIB conversion into the 352 x 288 frame buffer, as a table of
// depths, placements and bad headers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "converter/video/DibToFrame.h"
#include "converter/video/VideoFormat.h"
#include "converter/video/VideoReader.h"
#include "platform/dib/BitmapInfoHeader.h"

namespace quon::video {
namespace {

// A packed DIB built in memory as a header, a colour table and pixel rows, together with the
// layout facts the tests need to place pixels.
struct Dib {
  std::vector<std::uint8_t> bytes;
  // This is the number of bytes per pixel row, as DibStride gives it for the width and depth.
  std::uint64_t stride = 0;
  size_t bitsOffset = 0;
  int width = 0, height = 0;
  // A bottom-up DIB stores the picture's top row last; Row maps that away, so tests always index
  // rows from the top.
  bool bottomUp = true;

  // Byte address of pixel row y (top row 0).
  std::uint8_t* Row(int y) { return bytes.data() + bitsOffset + stride * std::uint64_t(bottomUp ? height - 1 - y : y); }
};

// A DIB of `bits` depth with `tableEntries` colour-table entries (entry i
// = blue i, green 2i, red 3i) and zeroed pixels.
Dib MakeDib(int width, int height, int bits, std::uint32_t clrUsed, size_t tableEntries, bool bottomUp = true) {
  Dib dib;
  dib.width = width;
  dib.height = height;
  dib.bottomUp = bottomUp;
  dib.stride = DibStride(std::uint64_t(width), std::uint32_t(bits));
  // Pixels start after the header and 4 bytes for each table entry.
  dib.bitsOffset = kBitmapHeaderSize + 4 * tableEntries;
  dib.bytes.assign(dib.bitsOffset + dib.stride * std::uint64_t(height), 0);
  BitmapInfoHeader h;
  h.biSize = 40;
  h.biWidth = width;
  // A negative height marks a top-down DIB.
  h.biHeight = bottomUp ? height : -height;
  h.biPlanes = 1;
  h.biBitCount = std::uint16_t(bits);
  h.biClrUsed = clrUsed;
  WriteBitmapHeader(h, dib.bytes.data());
  for (size_t i = 0; i < tableEntries; ++i) {
    std::uint8_t* e = dib.bytes.data() + kBitmapHeaderSize + 4 * i;
    // Entries are stored blue, green, red, so entry i reads as red 3i, green 2i, blue i, which
    // TableColour mirrors.
    e[0] = std::uint8_t(i);
    e[1] = std::uint8_t(2 * i);
    e[2] = std::uint8_t(3 * i);
  }
  return dib;
}

std::uint16_t TableColour(unsigned i) { return Rgb555(std::uint8_t(3 * i), std::uint8_t(2 * i), std::uint8_t(i)); }

std::vector<std::uint16_t> Convert(const Dib& dib, int* result, std::uint16_t fill = 0) {
  // The frame starts filled with `fill`, so a test can tell the pixels DibToFrame wrote from the
  // ones it left alone.
  std::vector<std::uint16_t> frame(kSourcePixels, fill);
  *result = DibToFrame(dib.bytes, frame.data());
  return frame;
}

std::uint16_t At(const std::vector<std::uint16_t>& frame, int x, int y) { return frame[size_t(y) * kSourceWidth + x]; }

TEST(DibToFrame, PaletteDepthsReadTheirTable) {
  // Each picture lands centred; its top row's first pixels are checked.
  struct Case {
    const char* what;
    int width, height, bits;
    std::uint32_t clrUsed;
    size_t tableEntries;
    std::vector<std::uint8_t> topRow;
    std::vector<std::uint16_t> expected;
    std::uint16_t fill = 0;
  };
  // In the 1-bit case, 0x80 gives indexes 1 then 0. In the 4-bit case, 0x5A and 0xF0 give 5, 10
  // and 15. The last case reads index 9 past a 4-entry table and expects 0 over a 0x1234 fill, so
  // black is written rather than skipped.
  const Case cases[] = {
      {"1 bit, the most significant first", 16, 2, 1, 0, 2, {0x80}, {TableColour(1), TableColour(0)}},
      {"4 bits, the high nibble first", 4, 1, 4, 16, 16, {0x5A, 0xF0},
       {TableColour(5), TableColour(10), TableColour(15)}},
      {"8 bits, used colours 0 takes all 256", 3, 1, 8, 0, 256, {255, 200}, {TableColour(255), TableColour(200)}},
      {"8 bits, an index past a short table reads black", 2, 1, 8, 4, 4, {3, 9}, {TableColour(3), 0}, 0x1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dib dib = MakeDib(c.width, c.height, c.bits, c.clrUsed, c.tableEntries);
    std::copy(c.topRow.begin(), c.topRow.end(), dib.Row(0));
    int result;
    auto frame = Convert(dib, &result, c.fill);
    ASSERT_EQ(result, 0);
    // For centring, a width of 2 gives left (352 - 2) / 2 = 175, and a height of 121 gives top 288
    // - 121 - 83 = 84; when the margin is odd, the extra row goes above.
    const int left = (352 - c.width) / 2, top = 288 - c.height - (288 - c.height) / 2;
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(At(frame, left + int(i), top), c.expected[i]) << i;
  }
}

TEST(DibToFrame, DirectDepthsDivideByEight) {
  struct Case { int bits; std::vector<std::uint8_t> pixel; std::uint16_t expected; };
  // 16-bit pixels are little-endian RGB555 copied as they are, with the top bit dropped (0xFFFF
  // gives 0x7FFF). 24- and 32-bit pixels are blue, green, red, each divided by 8, so 7, 15, 23
  // give 0, 1, 2. The fourth byte of a 32-bit pixel is ignored.
  const Case cases[] = {
      {16, {0x34, 0x12}, 0x1234},
      {16, {0xFF, 0xFF}, 0x7FFF},
      {24, {8, 16, 255}, Rgb555(255, 16, 8)},
      {24, {7, 15, 23}, Rgb555(23, 15, 7)},
      {32, {248, 0, 128, 99}, Rgb555(128, 0, 248)},
  };
  for (const Case& c : cases) {
    Dib dib = MakeDib(1, 1, c.bits, 0, 0);
    std::memcpy(dib.Row(0), c.pixel.data(), c.pixel.size());
    int result;
    auto frame = Convert(dib, &result);
    ASSERT_EQ(result, 0) << c.bits;
    // A 1 x 1 picture lands at column (352 - 1) / 2 = 175 and row 288 - 1 - 143 = 144.
    EXPECT_EQ(At(frame, 175, 144), c.expected) << c.bits;
  }
  EXPECT_EQ(Rgb555(255, 255, 255), 0x7FFF);
  EXPECT_EQ(Rgb555(8, 16, 24), 1 * 1024 + 2 * 32 + 3);
}

// Every pixel gets a colour from its position, so placement shows exactly.
std::uint16_t PositionColour(int x, int y) { return std::uint16_t((x * 7 + y * 13) & 0x7FFF); }

// Each 16-bit pixel is written low byte first and holds the PositionColour of its own coordinates.
Dib PositionDib(int width, int height, bool bottomUp) {
  Dib dib = MakeDib(width, height, 16, 0, 0, bottomUp);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint16_t c = PositionColour(x, y);
      dib.Row(y)[2 * x] = std::uint8_t(c);
      dib.Row(y)[2 * x + 1] = std::uint8_t(c >> 8);
    }
  return dib;
}

TEST(DibToFrame, SmallPicturesAreCentredLargeOnesCut) {
  struct Case { int width, height, firstCol, firstRow, srcCol, srcRow; };
  // firstCol and firstRow are where the picture starts in the frame, and srcCol and srcRow are
  // where the cut starts in the picture. For 640 x 480 the cut starts at (640 - 352) / 2 = 144 and
  // (480 - 288) / 2 = 96.
  const Case cases[] = {
      {160, 120, 96, 84, 0, 0},     // columns 96-255, rows 84-203
      {640, 480, 0, 0, 144, 96},    // source columns 144-495, rows 96-383
      {352, 288, 0, 0, 0, 0},
      {161, 121, 95, 84, 0, 0},     // odd margins: one more row above than below
  };
  for (const Case& c : cases) {
    // Both row orders must land on exactly the same pixels.
    for (bool bottomUp : {true, false}) {
      int result;
      auto frame = Convert(PositionDib(c.width, c.height, bottomUp), &result, 0);
      ASSERT_EQ(result, 0);
      const int cols = std::min(c.width, 352), rows = std::min(c.height, 288);
      for (int y = 0; y < 288; ++y)
        for (int x = 0; x < 352; ++x) {
          // Outside the placed picture, every pixel must keep the 0 fill.
          const bool inside = x >= c.firstCol && x < c.firstCol + cols && y >= c.firstRow && y < c.firstRow + rows;
          const std::uint16_t expected =
              inside ? PositionColour(x - c.firstCol + c.srcCol, y - c.firstRow + c.srcRow) : 0;
          ASSERT_EQ(At(frame, x, y), expected)
              << c.width << "x" << c.height << (bottomUp ? " bottom-up" : " top-down") << " at " << x << "," << y;
        }
    }
  }
}

TEST(DibToFrame, BadHeadersAreRefusedWithoutWriting) {
  Dib good = MakeDib(8, 8, 24, 0, 0);
  // This copies the good DIB and rewrites its header through `change`, leaving its pixels as they
  // were.
  auto withHeader = [&](auto change) {
    Dib dib = good;
    BitmapInfoHeader h = ReadBitmapHeader(dib.bytes.data());
    change(h, dib);
    WriteBitmapHeader(h, dib.bytes.data());
    return dib;
  };
  struct Case { const char* what; Dib dib; int expected; };
  // The DIB is one byte short of its last row.
  Case truncated{"truncated rows", good, kVideoNotOpen};
  truncated.dib.bytes.pop_back();
  Case shortHeader{"shorter than a header", good, kVideoNotOpen};
  // 39 bytes cannot hold the 40-byte header that biSize 40 describes.
  shortHeader.dib.bytes.resize(39);
  // Unknown compression and unsupported depths give kVideoUnsupported. kVideoNotOpen covers sizes
  // the bytes cannot hold and more than 256 colours at 8 bits. It also covers a table of
  // 0x40000000 entries, zero, negative or extreme widths, and an INT32_MIN height.
  const Case cases[] = {
      truncated,
      shortHeader,
      {"BI_BITFIELDS", withHeader([](BitmapInfoHeader& h, Dib&) { h.biCompression = 3; }), kVideoUnsupported},
      {"depth 0", withHeader([](BitmapInfoHeader& h, Dib&) { h.biBitCount = 0; }), kVideoUnsupported},
      {"depth 2", withHeader([](BitmapInfoHeader& h, Dib&) { h.biBitCount = 2; }), kVideoUnsupported},
      {"header size 12", withHeader([](BitmapInfoHeader& h, Dib&) { h.biSize = 12; }), kVideoNotOpen},
      {"header size past the end", withHeader([](BitmapInfoHeader& h, Dib&) { h.biSize = 0xFFFFFFF0u; }), kVideoNotOpen},
      {"8 bits, 300 colours", withHeader([](BitmapInfoHeader& h, Dib&) { h.biBitCount = 8; h.biClrUsed = 300; }), kVideoNotOpen},
      {"table past the end", withHeader([](BitmapInfoHeader& h, Dib&) { h.biClrUsed = 0x40000000; }), kVideoNotOpen},
      {"huge width", withHeader([](BitmapInfoHeader& h, Dib&) { h.biWidth = 0x7FFFFFFF; }), kVideoNotOpen},
      {"height INT_MIN", withHeader([](BitmapInfoHeader& h, Dib&) { h.biHeight = INT32_MIN; }), kVideoNotOpen},
      {"width 0", withHeader([](BitmapInfoHeader& h, Dib&) { h.biWidth = 0; }), kVideoNotOpen},
      {"negative width", withHeader([](BitmapInfoHeader& h, Dib&) { h.biWidth = -8; }), kVideoNotOpen},
  };
  for (const Case& c : cases) {
    int result;
    auto frame = Convert(c.dib, &result, 0x1111);
    EXPECT_EQ(result, c.expected) << c.what;
    // Every pixel still holds the 0x1111 fill, so a refused DIB writes nothing into the frame.
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 0x1111), long(frame.size())) << c.what;
  }
}

}  // namespace
}  // namespace quon::video

#pragma once
// The 40-byte bitmap header that travels with a 16-bit preview: the image
// engine fills it, the preview control draws from it. Same field order and
// sizes as the Windows BITMAPINFOHEADER, so it can be written into a .bmp file
// as it is (little-endian host).

#include <cstdint>

namespace quon {

struct BitmapInfoHeader {
  uint32_t biSize = 0;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // positive: rows stored bottom-up
  uint16_t biPlanes = 0;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

static_assert(sizeof(BitmapInfoHeader) == 40, "the bitmap header is 40 bytes");

}  // namespace quon

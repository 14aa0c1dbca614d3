#pragma once
// The 40-byte bitmap header that travels with every device-independent
// bitmap here: the packed DIBs of AVI frames, the video encoder's preview and
// the image engine's 16-bit preview, all of which end up in the 160 x 160
// preview the image and video pages share (the sheet's CDibPreviewCtrl).
// Same field order and sizes as the Windows
// BITMAPINFOHEADER; read from and written to bytes little-endian, field by
// field, never through a cast of unaligned memory.

#include <cstddef>
#include <cstdint>

namespace quon {

struct BitmapInfoHeader {
  uint32_t biSize = 0;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // positive: rows stored bottom-up; negative: top-down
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

inline constexpr size_t kBitmapHeaderSize = 40;
inline constexpr uint32_t kBiRgb = 0;

namespace dib_detail {
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
}  // namespace dib_detail

// Reads the first 40 bytes of `bytes` (the caller has checked there are 40).
inline BitmapInfoHeader ReadBitmapHeader(const uint8_t* bytes) {
  using namespace dib_detail;
  BitmapInfoHeader h;
  h.biSize = Le32(bytes + 0);
  h.biWidth = int32_t(Le32(bytes + 4));
  h.biHeight = int32_t(Le32(bytes + 8));
  h.biPlanes = Le16(bytes + 12);
  h.biBitCount = Le16(bytes + 14);
  h.biCompression = Le32(bytes + 16);
  h.biSizeImage = Le32(bytes + 20);
  h.biXPelsPerMeter = int32_t(Le32(bytes + 24));
  h.biYPelsPerMeter = int32_t(Le32(bytes + 28));
  h.biClrUsed = Le32(bytes + 32);
  h.biClrImportant = Le32(bytes + 36);
  return h;
}

// Writes the header into the first 40 bytes of `bytes`.
inline void WriteBitmapHeader(const BitmapInfoHeader& h, uint8_t* bytes) {
  using namespace dib_detail;
  PutLe32(bytes + 0, h.biSize);
  PutLe32(bytes + 4, uint32_t(h.biWidth));
  PutLe32(bytes + 8, uint32_t(h.biHeight));
  PutLe16(bytes + 12, h.biPlanes);
  PutLe16(bytes + 14, h.biBitCount);
  PutLe32(bytes + 16, h.biCompression);
  PutLe32(bytes + 20, h.biSizeImage);
  PutLe32(bytes + 24, uint32_t(h.biXPelsPerMeter));
  PutLe32(bytes + 28, uint32_t(h.biYPelsPerMeter));
  PutLe32(bytes + 32, h.biClrUsed);
  PutLe32(bytes + 36, h.biClrImportant);
}

// Bytes per stored row: rows are padded to a multiple of 4 bytes.
inline uint64_t DibStride(uint64_t width, uint32_t bitCount) { return (width * bitCount + 31) / 32 * 4; }

}  // namespace quon

#include "converter/video/DibToFrame.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "converter/video/VideoFormat.h"
#include "converter/video/VideoReader.h"
#include "converter/video/WideLoops.h"
#include "platform/dib/BitmapInfoHeader.h"

namespace quon::video {
namespace {

bool SupportedDepth(uint32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Converts columns [first, last) of one stored row into `out` (already offset
// to the destination of column `first`).
QUON_VIDEO_WIDE_LOOPS
void ConvertRow(const uint8_t* row, uint32_t bits, int64_t first, int64_t last,
                const std::array<uint16_t, 256>& table, uint16_t* out) {
  switch (bits) {
    case 1:
      for (int64_t x = first; x < last; ++x) *out++ = table[(row[x >> 3] >> (7 - (x & 7))) & 1];
      break;
    case 4:
      for (int64_t x = first; x < last; ++x) {
        const uint8_t byte = row[x >> 1];
        *out++ = table[(x & 1) ? (byte & 0x0F) : (byte >> 4)];
      }
      break;
    case 8:
      for (int64_t x = first; x < last; ++x) *out++ = table[row[x]];
      break;
    case 16:
      for (int64_t x = first; x < last; ++x)
        *out++ = uint16_t((row[2 * x] | row[2 * x + 1] << 8) & 0x7FFF);
      break;
    case 24:
      for (int64_t x = first; x < last; ++x) {
        const uint8_t* p = row + 3 * x;
        *out++ = Rgb555(p[2], p[1], p[0]);
      }
      break;
    case 32:
      for (int64_t x = first; x < last; ++x) {
        const uint8_t* p = row + 4 * x;
        *out++ = Rgb555(p[2], p[1], p[0]);
      }
      break;
    default:
      break;
  }
}

// Where a width x height picture lands in the frame: picture row y on frame
// row y + rows, column x on column x + cols. A smaller picture is centred, a
// larger one cut to its centre; a bottom-up picture that was stored and then
// turned over lands the same way.
struct Placement {
  int64_t rows;
  int64_t cols;
};

Placement PlacementOf(int64_t width, int64_t height) {
  const int64_t rowSpare = kSourceHeight - height;
  return Placement{rowSpare - rowSpare / 2, (kSourceWidth - width) / 2};
}

constexpr FrameArea kWholeFrame{0, 0, kSourceWidth, kSourceHeight};

}  // namespace

FrameArea PictureAreaFor(int64_t width, int64_t height, const FrameArea& area) {
  const Placement at = PlacementOf(width, height);
  const int64_t left = std::max<int64_t>(0, area.left - at.cols);
  const int64_t top = std::max<int64_t>(0, area.top - at.rows);
  const int64_t right = std::min<int64_t>(width, int64_t{area.left} + area.width - at.cols);
  const int64_t bottom = std::min<int64_t>(height, int64_t{area.top} + area.height - at.rows);
  if (right <= left || bottom <= top) return FrameArea{};
  return FrameArea{int(left), int(top), int(right - left), int(bottom - top)};
}

int DibToFrame(std::span<const uint8_t> dib, uint16_t* frame) { return DibToFrame(dib, frame, kWholeFrame); }

int DibToFrame(std::span<const uint8_t> dib, uint16_t* frame, const FrameArea& area) {
  if (dib.size() < kBitmapHeaderSize) return kVideoNotOpen;
  const BitmapInfoHeader h = ReadBitmapHeader(dib.data());
  if (h.biSize < kBitmapHeaderSize) return kVideoNotOpen;
  if (h.biCompression != kBiRgb) return kVideoUnsupported;
  const uint32_t bits = h.biBitCount;
  if (!SupportedDepth(bits)) return kVideoUnsupported;
  if (h.biWidth <= 0 || h.biHeight == 0) return kVideoNotOpen;

  const int64_t width = h.biWidth;
  const int64_t height = std::llabs(int64_t{h.biHeight});
  const bool bottomUp = h.biHeight > 0;

  uint64_t colours = h.biClrUsed;
  if (bits <= 8) {
    if (colours == 0) colours = uint64_t{1} << bits;
    if (colours > (uint64_t{1} << bits)) return kVideoNotOpen;
  }
  const uint64_t stride = DibStride(uint64_t(width), bits);
  const uint64_t bitsOffset = uint64_t{h.biSize} + 4 * colours;
  if (bitsOffset > dib.size() || stride * uint64_t(height) > dib.size() - bitsOffset)
    return kVideoNotOpen;

  // Indices past the table read as black.
  std::array<uint16_t, 256> table{};
  if (bits <= 8) {
    const uint8_t* entry = dib.data() + h.biSize;
    for (uint64_t i = 0; i < colours; ++i, entry += 4) table[i] = Rgb555(entry[2], entry[1], entry[0]);
  }

  const Placement at = PlacementOf(width, height);
  const int64_t rowOffset = at.rows, colOffset = at.cols;
  const int64_t firstCol = std::max<int64_t>({0, -colOffset, area.left - colOffset});
  const int64_t lastCol =
      std::min<int64_t>({width, kSourceWidth - colOffset, int64_t{area.left} + area.width - colOffset});
  const int64_t firstRow = std::max<int64_t>({0, -rowOffset, area.top - rowOffset});
  const int64_t lastRow =
      std::min<int64_t>({height, kSourceHeight - rowOffset, int64_t{area.top} + area.height - rowOffset});

  const uint8_t* pixels = dib.data() + bitsOffset;
  for (int64_t y = firstRow; y < lastRow; ++y) {
    const int64_t stored = bottomUp ? height - 1 - y : y;
    const uint8_t* row = pixels + uint64_t(stored) * stride;
    uint16_t* out = frame + (y + rowOffset) * kSourceWidth + (firstCol + colOffset);
    ConvertRow(row, bits, firstCol, lastCol, table, out);
  }
  return kVideoOk;
}

}  // namespace quon::video

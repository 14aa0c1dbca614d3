/*
 * Checks a packed DIB's header, colour table and row sizes, then converts the pixels that land on
 * a chosen area of the fixed source frame into RGB 5-5-5. PlacementOf fixes where the picture
 * lands: centred when smaller, cut to its centre when larger. DibToFrame clips the picture's rows
 * and columns to both the frame and the area, then hands each stored row to ConvertRow. ConvertRow
 * maps 1-, 4- and 8-bit indices through a 256-entry colour table and reads 16-, 24- and 32-bit
 * pixels directly. PictureAreaFor uses the same placement to tell a caller which part of a picture
 * lands on an area.
 */
#include "converter/video/DibToFrame.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "converter/video/VideoFormat.h"
#include "converter/video/VideoReader.h"
#include "converter/video/WideLoops.h"
#include "platform/dib/BitmapInfoHeader.h"

namespace quon::video {
namespace {

bool SupportedDepth(std::uint32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Converts columns [first, last) of one stored row into `out` (already offset
// to the destination of column `first`).
QUON_VIDEO_WIDE_LOOPS
void ConvertRow(const std::uint8_t* row, std::uint32_t bits, std::int64_t first, std::int64_t last,
                const std::array<std::uint16_t, 256>& table, std::uint16_t* out) {
  switch (bits) {
    case 1:
      // The leftmost pixel is the byte's top bit: x = 10 reads byte 1 and shifts it right by 7 - 2
      // = 5.
      for (std::int64_t x = first; x < last; ++x) *out++ = table[(row[x >> 3] >> (7 - (x & 7))) & 1];
      break;
    case 4:
      // Even columns take the high nibble, odd columns the low one.
      for (std::int64_t x = first; x < last; ++x) {
        const std::uint8_t byte = row[x >> 1];
        *out++ = table[(x & 1) ? (byte & 0x0F) : (byte >> 4)];
      }
      break;
    case 8:
      for (std::int64_t x = first; x < last; ++x) *out++ = table[row[x]];
      break;
    // Two little-endian bytes with the top bit cleared, which leaves the pixel already in 5-5-5.
    case 16:
      for (std::int64_t x = first; x < last; ++x)
        *out++ = std::uint16_t((row[2 * x] | row[2 * x + 1] << 8) & 0x7FFF);
      break;
    case 24:
      // Stored as blue, green, red, while Rgb555 takes red, green, blue.
      for (std::int64_t x = first; x < last; ++x) {
        const std::uint8_t* p = row + 3 * x;
        *out++ = Rgb555(p[2], p[1], p[0]);
      }
      break;
    case 32:
      // The same byte order as 24-bit, with the fourth byte of each pixel ignored.
      for (std::int64_t x = first; x < last; ++x) {
        const std::uint8_t* p = row + 4 * x;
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
  std::int64_t rows;
  std::int64_t cols;
};

Placement PlacementOf(std::int64_t width, std::int64_t height) {
  // The larger half of an odd spare goes above. Height 287 gives spare 1 and rows 1 - 0 = 1.
  // Height 290 gives spare -2 and rows -1, so one row is cut at the top and one at the bottom.
  const std::int64_t rowSpare = kSourceHeight - height;
  return Placement{rowSpare - rowSpare / 2, (kSourceWidth - width) / 2};
}

constexpr FrameArea kWholeFrame{0, 0, kSourceWidth, kSourceHeight};

}  // namespace

// Subtracts the placement offsets to turn the frame area into picture coordinates, then clips to
// the picture. For a 320 x 240 picture, cols is 16 and rows is 24, and the whole frame maps to {0,
// 0, 320, 240}.
FrameArea PictureAreaFor(std::int64_t width, std::int64_t height, const FrameArea& area) {
  const Placement at = PlacementOf(width, height);
  const std::int64_t left = std::max<std::int64_t>(0, area.left - at.cols);
  const std::int64_t top = std::max<std::int64_t>(0, area.top - at.rows);
  const std::int64_t right = std::min<std::int64_t>(width, std::int64_t{area.left} + area.width - at.cols);
  const std::int64_t bottom = std::min<std::int64_t>(height, std::int64_t{area.top} + area.height - at.rows);
  if (right <= left || bottom <= top) return FrameArea{};
  return FrameArea{int(left), int(top), int(right - left), int(bottom - top)};
}

int DibToFrame(std::span<const std::uint8_t> dib, std::uint16_t* frame) { return DibToFrame(dib, frame, kWholeFrame); }

int DibToFrame(std::span<const std::uint8_t> dib, std::uint16_t* frame, const FrameArea& area) {
  // A DIB too short for its header, or with a smaller biSize, is reported as 7, not 5.
  if (dib.size() < kBitmapHeaderSize) return kVideoNotOpen;
  const BitmapInfoHeader h = ReadBitmapHeader(dib.data());
  if (h.biSize < kBitmapHeaderSize) return kVideoNotOpen;
  if (h.biCompression != kBiRgb) return kVideoUnsupported;
  const std::uint32_t bits = h.biBitCount;
  if (!SupportedDepth(bits)) return kVideoUnsupported;
  if (h.biWidth <= 0 || h.biHeight == 0) return kVideoNotOpen;

  const std::int64_t width = h.biWidth;
  // A positive biHeight means the rows are stored bottom-up, a negative one top-down.
  const std::int64_t height = std::llabs(std::int64_t{h.biHeight});
  const bool bottomUp = h.biHeight > 0;

  // A biClrUsed of 0 means the full 2^bits table. Above 8 bits, biClrUsed still counts entries
  // that the pixel rows follow.
  std::uint64_t colours = h.biClrUsed;
  if (bits <= 8) {
    if (colours == 0) colours = std::uint64_t{1} << bits;
    if (colours > (std::uint64_t{1} << bits)) return kVideoNotOpen;
  }
  const std::uint64_t stride = DibStride(std::uint64_t(width), bits);
  const std::uint64_t bitsOffset = std::uint64_t{h.biSize} + 4 * colours;
  // The check subtracts instead of adding, and only after bitsOffset is known to fit, so neither
  // side can wrap.
  if (bitsOffset > dib.size() || stride * std::uint64_t(height) > dib.size() - bitsOffset)
    return kVideoNotOpen;

  // Indices past the table read as black.
  std::array<std::uint16_t, 256> table{};
  // Each table entry is stored as blue, green, red, reserved.
  if (bits <= 8) {
    const std::uint8_t* entry = dib.data() + h.biSize;
    for (std::uint64_t i = 0; i < colours; ++i, entry += 4) table[i] = Rgb555(entry[2], entry[1], entry[0]);
  }

  const Placement at = PlacementOf(width, height);
  const std::int64_t rowOffset = at.rows, colOffset = at.cols;
  // Takes the greatest of picture column 0, the first column inside the frame and the area's left
  // edge. Width 400 gives colOffset -24, firstCol 24 and lastCol 376.
  const std::int64_t firstCol = std::max<std::int64_t>({0, -colOffset, area.left - colOffset});
  const std::int64_t lastCol =
      std::min<std::int64_t>({width, kSourceWidth - colOffset, std::int64_t{area.left} + area.width - colOffset});
  const std::int64_t firstRow = std::max<std::int64_t>({0, -rowOffset, area.top - rowOffset});
  const std::int64_t lastRow =
      std::min<std::int64_t>({height, kSourceHeight - rowOffset, std::int64_t{area.top} + area.height - rowOffset});

  const std::uint8_t* pixels = dib.data() + bitsOffset;
  for (std::int64_t y = firstRow; y < lastRow; ++y) {
    // For a bottom-up DIB, picture row y is stored row height - 1 - y.
    const std::int64_t stored = bottomUp ? height - 1 - y : y;
    const std::uint8_t* row = pixels + std::uint64_t(stored) * stride;
    // Points at the frame pixel of firstCol, which is where ConvertRow starts writing.
    std::uint16_t* out = frame + (y + rowOffset) * kSourceWidth + (firstCol + colOffset);
    ConvertRow(row, bits, firstCol, lastCol, table, out);
  }
  return kVideoOk;
}

}  // namespace quon::video

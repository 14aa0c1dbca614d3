#pragma once
// The per-frame image work of the video encoder: smoothing and the 160 x 160
// centre cut, colour reduction to the four colour modes, change detection on
// 4 x 4 cells, the block-size choice, and the packing of block data for frame
// and refresh records. Pure functions over the encoder's fixed buffers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "converter/video/VideoFormat.h"
#include "converter/video/VideoReader.h"

namespace quon::video {

class AdaptivePalette;

// One byte of luminance (0..248) per 15-bit colour.
using LuminanceTable = std::array<std::uint8_t, 32768>;
void BuildLuminanceTable(LuminanceTable& table);

// The 3 x 3 Gaussian kernel (sigma 0.7) with its weights divided by their
// total: 0.630036 in the centre, 0.081856 at the edges, 0.010635 at the
// corners. Float on purpose: the rounding of the smoothed channels follows it.
struct SmoothingKernel {
  float weight[3][3];
};
SmoothingKernel MakeSmoothingKernel();

// Smooths the pixels of the source frame (kSourceWidth x kSourceHeight) that
// form the centre, channel by channel, and writes them to `current`
// (kScreenPixels). Only the centre and its 1-pixel ring are read.
void SmoothCentre(const std::uint16_t* source, const SmoothingKernel& kernel, std::uint16_t* current);
// That centre and its ring: the only part of a source frame the encoder reads.
inline constexpr FrameArea kSmoothedArea{kCentreLeft - 1, kCentreTop - 1, kScreenSize + 2, kScreenSize + 2};
// The same from a copy of just that area: `area` holds its rows, each
// `stride` pixels after the one before.
void SmoothArea(const std::uint16_t* area, size_t stride, const SmoothingKernel& kernel, std::uint16_t* current);

// Reduces the current frame in place to the colour mode. `palette` is the
// built adaptive palette for mode 3, else null.
void ReduceColours(std::uint16_t* current, int mode, const LuminanceTable& luminance,
                   const AdaptivePalette* palette);

// Cell map (kCellCount bytes): 1 where a 4 x 4 cell's sum of |current -
// reference| exceeds 8 in any one channel.
void ComputeCellMap(const std::uint16_t* current, const std::uint16_t* reference, std::uint8_t* cellMap);

// Block map for a block size: a block is changed when any of its cells is.
// Returns the number of changed blocks.
int BuildBlockMap(const std::uint8_t* cellMap, int blockSize, std::uint8_t* blockMap);

// cost(s) = changed(s) * s^2 + (160 / s)^2.
std::int64_t BlockSizeCost(int changedBlocks, int blockSize);

// The block size after `previous` (8, 16 or 32) and its block map: 16 after 8
// or 32; after 16 the cheapest of 16, then 32, then 8 (ties keep the earlier).
int ChooseBlockSize(int previous, const std::uint8_t* cellMap, std::uint8_t* blockMap);

// Packing of one reduced pixel by colour mode.
constexpr std::uint8_t PackGray4(std::uint16_t p) { return std::uint8_t(3 - ((p >> 3) & 3)); }
constexpr std::uint8_t PackGray16(std::uint16_t p) { return std::uint8_t(15 - ((p >> 1) & 15)); }
constexpr std::uint8_t Pack256(std::uint16_t p) {
  return std::uint8_t(((p >> 12) & 7) << 5 | ((p >> 7) & 7) << 2 | ((p >> 3) & 3));
}
constexpr std::uint16_t Pack16Bit(std::uint16_t p) { return std::uint16_t(((p & 0xFFE0) << 1) | (p & 0x1F)); }

// Block data of a frame record into `out` (which the caller has zeroed and
// sized kMaxBlockData or more): the size byte, the map bits, then every
// changed block. Returns the number of bytes used.
size_t PackFrameBlocks(const std::uint16_t* current, const std::uint8_t* blockMap, int blockSize, int mode,
                       const AdaptivePalette* palette, std::span<std::uint8_t> out);

// Block data of a refresh record: two zero bytes, then every block that the
// frame record did not carry. Returns the number of bytes used.
size_t PackRefreshBlocks(const std::uint16_t* current, const std::uint8_t* blockMap, int blockSize, int mode,
                         const AdaptivePalette* palette, std::span<std::uint8_t> out);

}  // namespace quon::video

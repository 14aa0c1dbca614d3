#include "converter/video/FrameCoding.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "converter/video/AdaptivePalette.h"
#include "converter/video/WideLoops.h"

namespace quon::video {

void BuildLuminanceTable(LuminanceTable& table) {
  for (unsigned colour = 0; colour < table.size(); ++colour) {
    const unsigned r = (colour >> 10) & 31, g = (colour >> 5) & 31, b = colour & 31;
    table[colour] = std::uint8_t(0.299 * 8 * r + 0.587 * 8 * g + 0.114 * 8 * b + 0.5);
  }
}

SmoothingKernel MakeSmoothingKernel() {
  constexpr float kSigma = 0.7f;
  SmoothingKernel kernel;
  float total = 0;
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j) {
      const float w = std::exp(-float(i * i + j * j) / (kSigma * kSigma));
      kernel.weight[i + 1][j + 1] = w;
      total += w;
    }
  for (auto& row : kernel.weight)
    for (float& w : row) w /= total;
  return kernel;
}

namespace {

// The centre plus its 1-pixel ring.
constexpr int kRing = kScreenSize + 2;

// One channel of the ring area as floats, so that the sums below run over
// whole rows. Each pixel's nine products are still added in kernel order,
// so the result is the same as pixel by pixel.
QUON_VIDEO_WIDE_LOOPS
void UnpackChannel(const std::uint16_t* area, size_t stride, unsigned shift, float* plane) {
  for (int y = 0; y < kRing; ++y) {
    const std::uint16_t* in = area + size_t(y) * stride;
    float* out = plane + size_t(y) * kRing;
    for (int x = 0; x < kRing; ++x) out[x] = float((in[x] >> shift) & 31);
  }
}

// The ring area's three channel planes lie one after the other, so that all
// 27 samples of a pixel are at fixed distances from one pointer.
constexpr size_t kPlaneSize = size_t(kRing) * kRing;

// One channel at column x of the output row whose ring rows start at r0:
// the nine products added in kernel order (0 + the first product is exact),
// divided by a total other than 0 or 1, then the value plus 0.5 truncated
// and kept to 0..31 (clamping after the rounding gives the same as before
// it, and vectorises).
template <bool kDivide>
inline unsigned SmoothedValue(const float* r0, const SmoothingKernel& kernel, float total, int x) {
  const float* r1 = r0 + kRing;
  const float* r2 = r1 + kRing;
  const auto& w = kernel.weight;
  float sum = w[0][0] * r0[x];
  sum += w[0][1] * r0[x + 1];
  sum += w[0][2] * r0[x + 2];
  sum += w[1][0] * r1[x];
  sum += w[1][1] * r1[x + 1];
  sum += w[1][2] * r1[x + 2];
  sum += w[2][0] * r2[x];
  sum += w[2][1] * r2[x + 1];
  sum += w[2][2] * r2[x + 2];
  if constexpr (kDivide) sum /= total;
  return unsigned(std::clamp(int(sum + 0.5f), 0, 31));
}

// One output row, all three channels in the same pass, so that each pixel
// is packed straight from its sums without going through memory.
template <bool kDivide>
inline void SmoothRowOf(const float* planes, int y, const SmoothingKernel& kernel, float total,
                        std::uint16_t* out) {
  const float* rows = planes + size_t(y) * kRing;
  for (int x = 0; x < kScreenSize; ++x)
    out[x] = std::uint16_t(SmoothedValue<kDivide>(rows, kernel, total, x) << 10 |
                      SmoothedValue<kDivide>(rows + kPlaneSize, kernel, total, x) << 5 |
                      SmoothedValue<kDivide>(rows + 2 * kPlaneSize, kernel, total, x));
}

QUON_VIDEO_WIDE_LOOPS
void SmoothRow(const float* planes, int y, const SmoothingKernel& kernel, std::uint16_t* out) {
  SmoothRowOf<false>(planes, y, kernel, 1.0f, out);
}

QUON_VIDEO_WIDE_LOOPS
void SmoothRowDivided(const float* planes, int y, const SmoothingKernel& kernel, float total,
                      std::uint16_t* out) {
  SmoothRowOf<true>(planes, y, kernel, total, out);
}

}  // namespace

void SmoothCentre(const std::uint16_t* source, const SmoothingKernel& kernel, std::uint16_t* current) {
  const std::uint16_t* area = source + size_t(kSmoothedArea.top) * kSourceWidth + kSmoothedArea.left;
  SmoothArea(area, kSourceWidth, kernel, current);
}

void SmoothArea(const std::uint16_t* area, size_t stride, const SmoothingKernel& kernel, std::uint16_t* current) {
  // The weights were divided by their total; in float that total sums back
  // to exactly 1, and then no second division happens.
  float total = 0;
  for (const auto& row : kernel.weight)
    for (float w : row) total += w;
  const bool divide = total != 0.0f && total != 1.0f;
  thread_local std::vector<float> planes(3 * kPlaneSize);
  UnpackChannel(area, stride, 10, planes.data());
  UnpackChannel(area, stride, 5, planes.data() + kPlaneSize);
  UnpackChannel(area, stride, 0, planes.data() + 2 * kPlaneSize);
  for (int y = 0; y < kScreenSize; ++y) {
    std::uint16_t* out = current + size_t(y) * kScreenSize;
    if (divide)
      SmoothRowDivided(planes.data(), y, kernel, total, out);
    else
      SmoothRow(planes.data(), y, kernel, out);
  }
}

void ReduceColours(std::uint16_t* current, int mode, const LuminanceTable& luminance,
                   const AdaptivePalette* palette) {
  switch (mode) {
    case kColor16Bit:
      return;
    case kColor256:
      if (palette != nullptr && palette->Built()) {
        for (size_t i = 0; i < kScreenPixels; ++i) current[i] = palette->Reduce(current[i]);
      } else {
        for (size_t i = 0; i < kScreenPixels; ++i) current[i] &= 0x7398;
      }
      return;
    case kColorGray16:
      for (size_t i = 0; i < kScreenPixels; ++i)
        current[i] = std::uint16_t((luminance[current[i] & 0x7FFF] >> 3) * 1057);
      return;
    default:  // four grey levels
      for (size_t i = 0; i < kScreenPixels; ++i)
        current[i] = std::uint16_t(((luminance[current[i] & 0x7FFF] >> 3) & 0x18) * 1057);
      return;
  }
}

namespace {

// |a - b| of one 5-bit channel, in 16 bits so that twice as many pixels fit
// a vector.
inline std::uint16_t ChannelDistance(std::uint16_t a, std::uint16_t b, unsigned shift) {
  const std::int16_t d = std::int16_t(((a >> shift) & 31) - ((b >> shift) & 31));
  return std::uint16_t(d < 0 ? -d : d);
}

}  // namespace

QUON_VIDEO_WIDE_LOOPS
void ComputeCellMap(const std::uint16_t* current, const std::uint16_t* reference, std::uint8_t* cellMap) {
  for (int cy = 0; cy < kCellsPerRow; ++cy) {
    // Column sums over the cell row's four pixel rows (at most 4 * 31), then
    // four columns a cell (at most 496): 16 bits hold both.
    std::uint16_t sumR[kScreenSize] = {}, sumG[kScreenSize] = {}, sumB[kScreenSize] = {};
    for (int y = 0; y < kCellSize; ++y) {
      const size_t base = size_t(cy * kCellSize + y) * kScreenSize;
      for (int x = 0; x < kScreenSize; ++x) {
        const std::uint16_t c = current[base + x], r = reference[base + x];
        sumR[x] = std::uint16_t(sumR[x] + ChannelDistance(c, r, 10));
        sumG[x] = std::uint16_t(sumG[x] + ChannelDistance(c, r, 5));
        sumB[x] = std::uint16_t(sumB[x] + ChannelDistance(c, r, 0));
      }
    }
    for (int cx = 0; cx < kCellsPerRow; ++cx) {
      const int x = cx * kCellSize;
      const int red = sumR[x] + sumR[x + 1] + sumR[x + 2] + sumR[x + 3];
      const int green = sumG[x] + sumG[x + 1] + sumG[x + 2] + sumG[x + 3];
      const int blue = sumB[x] + sumB[x + 1] + sumB[x + 2] + sumB[x + 3];
      cellMap[cy * kCellsPerRow + cx] =
          (red > kCellChangeThreshold || green > kCellChangeThreshold || blue > kCellChangeThreshold) ? 1 : 0;
    }
  }
}

int BuildBlockMap(const std::uint8_t* cellMap, int blockSize, std::uint8_t* blockMap) {
  const int perRow = BlocksPerRow(blockSize);
  const int cellsPerBlock = blockSize / kCellSize;
  int changed = 0;
  for (int by = 0; by < perRow; ++by) {
    for (int bx = 0; bx < perRow; ++bx) {
      std::uint8_t any = 0;
      for (int y = 0; y < cellsPerBlock && !any; ++y)
        for (int x = 0; x < cellsPerBlock && !any; ++x)
          any = cellMap[(by * cellsPerBlock + y) * kCellsPerRow + bx * cellsPerBlock + x];
      blockMap[by * perRow + bx] = any;
      changed += any;
    }
  }
  return changed;
}

std::int64_t BlockSizeCost(int changedBlocks, int blockSize) {
  return std::int64_t{changedBlocks} * blockSize * blockSize + BlockCount(blockSize);
}

int ChooseBlockSize(int previous, const std::uint8_t* cellMap, std::uint8_t* blockMap) {
  assert(previous == 8 || previous == 16 || previous == 32);
  if (previous != 16) {
    BuildBlockMap(cellMap, 16, blockMap);
    return 16;
  }
  int best = 16;
  std::int64_t bestCost = BlockSizeCost(BuildBlockMap(cellMap, 16, blockMap), 16);
  for (int candidate : {32, 8}) {
    const std::int64_t cost = BlockSizeCost(BuildBlockMap(cellMap, candidate, blockMap), candidate);
    if (cost < bestCost) {
      best = candidate;
      bestCost = cost;
    }
  }
  BuildBlockMap(cellMap, best, blockMap);
  return best;
}

namespace {

// Appends the pixels of blocks whose map entry equals `wanted`, in block
// order, packed by colour mode, from out[offset] on.
size_t PackBlocks(const std::uint16_t* current, const std::uint8_t* blockMap, int blockSize, int mode,
                  const AdaptivePalette* palette, std::uint8_t wanted, std::span<std::uint8_t> out,
                  size_t offset) {
  const int perRow = BlocksPerRow(blockSize);
  const bool indexed = mode == kColor256 && palette != nullptr && palette->Built();
  for (int block = 0; block < BlockCount(blockSize); ++block) {
    if ((blockMap[block] != 0) != (wanted != 0)) continue;
    assert(offset + BlockBytes(blockSize, mode) <= out.size());
    const int left = (block % perRow) * blockSize, top = (block / perRow) * blockSize;
    for (int y = 0; y < blockSize; ++y) {
      const std::uint16_t* row = current + size_t(top + y) * kScreenSize + left;
      switch (mode) {
        case kColor16Bit:
          for (int x = 0; x < blockSize; ++x) {
            const std::uint16_t v = Pack16Bit(row[x]);
            out[offset++] = std::uint8_t(v >> 8);
            out[offset++] = std::uint8_t(v);
          }
          break;
        case kColor256:
          for (int x = 0; x < blockSize; ++x)
            out[offset++] = indexed ? palette->IndexOf(row[x]) : Pack256(row[x]);
          break;
        case kColorGray16:
          for (int x = 0; x < blockSize; x += 2)
            out[offset++] = std::uint8_t(PackGray16(row[x]) << 4 | PackGray16(row[x + 1]));
          break;
        default:
          for (int x = 0; x < blockSize; x += 4)
            out[offset++] = std::uint8_t(PackGray4(row[x]) << 6 | PackGray4(row[x + 1]) << 4 |
                                    PackGray4(row[x + 2]) << 2 | PackGray4(row[x + 3]));
          break;
      }
    }
  }
  return offset;
}

}  // namespace

size_t PackFrameBlocks(const std::uint16_t* current, const std::uint8_t* blockMap, int blockSize, int mode,
                       const AdaptivePalette* palette, std::span<std::uint8_t> out) {
  assert(out.size() >= kMaxBlockData);
  out[0] = std::uint8_t(blockSize);
  for (int block = 0; block < BlockCount(blockSize); ++block)
    if (blockMap[block]) out[1 + block / 8] |= std::uint8_t(1u << (block % 8));
  return PackBlocks(current, blockMap, blockSize, mode, palette, 1, out, BlockDataOffset(blockSize));
}

size_t PackRefreshBlocks(const std::uint16_t* current, const std::uint8_t* blockMap, int blockSize, int mode,
                         const AdaptivePalette* palette, std::span<std::uint8_t> out) {
  assert(out.size() >= kMaxBlockData);
  out[0] = 0;
  out[1] = 0;
  return PackBlocks(current, blockMap, blockSize, mode, palette, 0, out, kRefreshDataOffset);
}

}  // namespace quon::video

#include "converter/video/FrameCoding.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "converter/video/AdaptivePalette.h"

namespace quon::video {

// Wider vectors where the processor has them; the arithmetic is the same
// (no fused multiply-add), so every machine gets the same pixels.
#define QUON_VIDEO_WIDE_LOOPS __attribute__((target_clones("avx2", "default")))

void BuildLuminanceTable(LuminanceTable& table) {
  for (unsigned colour = 0; colour < table.size(); ++colour) {
    const unsigned r = (colour >> 10) & 31, g = (colour >> 5) & 31, b = colour & 31;
    table[colour] = uint8_t(0.299 * 8 * r + 0.587 * 8 * g + 0.114 * 8 * b + 0.5);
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
void UnpackChannel(const uint16_t* source, unsigned shift, float* plane) {
  for (int y = 0; y < kRing; ++y) {
    const uint16_t* in = source + size_t(y + kCentreTop - 1) * kSourceWidth + (kCentreLeft - 1);
    float* out = plane + size_t(y) * kRing;
    for (int x = 0; x < kRing; ++x) out[x] = float((in[x] >> shift) & 31);
  }
}

QUON_VIDEO_WIDE_LOOPS
void SmoothChannelRow(const float* plane, int y, const SmoothingKernel& kernel, float total,
                      unsigned* out) {
  const float* r0 = plane + size_t(y) * kRing;
  const float* r1 = r0 + kRing;
  const float* r2 = r1 + kRing;
  const float w00 = kernel.weight[0][0], w01 = kernel.weight[0][1], w02 = kernel.weight[0][2];
  const float w10 = kernel.weight[1][0], w11 = kernel.weight[1][1], w12 = kernel.weight[1][2];
  const float w20 = kernel.weight[2][0], w21 = kernel.weight[2][1], w22 = kernel.weight[2][2];
  float sums[kScreenSize];
  for (int x = 0; x < kScreenSize; ++x) {
    // The nine products in kernel order (0 + the first product is exact).
    float sum = w00 * r0[x];
    sum += w01 * r0[x + 1];
    sum += w02 * r0[x + 2];
    sum += w10 * r1[x];
    sum += w11 * r1[x + 1];
    sum += w12 * r1[x + 2];
    sum += w20 * r2[x];
    sum += w21 * r2[x + 1];
    sum += w22 * r2[x + 2];
    sums[x] = sum;
  }
  if (total != 0.0f && total != 1.0f)
    for (int x = 0; x < kScreenSize; ++x) sums[x] /= total;
  // Below 0 gives 0, above 31 gives 31, else the value plus 0.5 truncated;
  // clamping after the rounding gives the same, and vectorises.
  for (int x = 0; x < kScreenSize; ++x)
    out[x] = unsigned(std::clamp(int(sums[x] + 0.5f), 0, 31));
}

}  // namespace

void SmoothCentre(const uint16_t* source, const SmoothingKernel& kernel, uint16_t* current) {
  // The weights were divided by their total; in float that total sums back
  // to exactly 1, and then no second division happens.
  float total = 0;
  for (const auto& row : kernel.weight)
    for (float w : row) total += w;
  thread_local std::vector<float> planes(3 * size_t(kRing) * kRing);
  float* red = planes.data();
  float* green = red + size_t(kRing) * kRing;
  float* blue = green + size_t(kRing) * kRing;
  UnpackChannel(source, 10, red);
  UnpackChannel(source, 5, green);
  UnpackChannel(source, 0, blue);
  unsigned r[kScreenSize], g[kScreenSize], b[kScreenSize];
  for (int y = 0; y < kScreenSize; ++y) {
    SmoothChannelRow(red, y, kernel, total, r);
    SmoothChannelRow(green, y, kernel, total, g);
    SmoothChannelRow(blue, y, kernel, total, b);
    uint16_t* out = current + size_t(y) * kScreenSize;
    for (int x = 0; x < kScreenSize; ++x) out[x] = uint16_t(r[x] << 10 | g[x] << 5 | b[x]);
  }
}

void ReduceColours(uint16_t* current, int mode, const LuminanceTable& luminance,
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
        current[i] = uint16_t((luminance[current[i] & 0x7FFF] >> 3) * 1057);
      return;
    default:  // four grey levels
      for (size_t i = 0; i < kScreenPixels; ++i)
        current[i] = uint16_t(((luminance[current[i] & 0x7FFF] >> 3) & 0x18) * 1057);
      return;
  }
}

QUON_VIDEO_WIDE_LOOPS
void ComputeCellMap(const uint16_t* current, const uint16_t* reference, uint8_t* cellMap) {
  for (int cy = 0; cy < kCellsPerRow; ++cy) {
    // Column sums over the cell row's four pixel rows, then four columns a cell.
    int sumR[kScreenSize] = {}, sumG[kScreenSize] = {}, sumB[kScreenSize] = {};
    for (int y = 0; y < kCellSize; ++y) {
      const size_t base = size_t(cy * kCellSize + y) * kScreenSize;
      for (int x = 0; x < kScreenSize; ++x) {
        const int c = current[base + x], r = reference[base + x];
        sumR[x] += std::abs(((c >> 10) & 31) - ((r >> 10) & 31));
        sumG[x] += std::abs(((c >> 5) & 31) - ((r >> 5) & 31));
        sumB[x] += std::abs((c & 31) - (r & 31));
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

int BuildBlockMap(const uint8_t* cellMap, int blockSize, uint8_t* blockMap) {
  const int perRow = BlocksPerRow(blockSize);
  const int cellsPerBlock = blockSize / kCellSize;
  int changed = 0;
  for (int by = 0; by < perRow; ++by) {
    for (int bx = 0; bx < perRow; ++bx) {
      uint8_t any = 0;
      for (int y = 0; y < cellsPerBlock && !any; ++y)
        for (int x = 0; x < cellsPerBlock && !any; ++x)
          any = cellMap[(by * cellsPerBlock + y) * kCellsPerRow + bx * cellsPerBlock + x];
      blockMap[by * perRow + bx] = any;
      changed += any;
    }
  }
  return changed;
}

int64_t BlockSizeCost(int changedBlocks, int blockSize) {
  return int64_t{changedBlocks} * blockSize * blockSize + BlockCount(blockSize);
}

int ChooseBlockSize(int previous, const uint8_t* cellMap, uint8_t* blockMap) {
  assert(previous == 8 || previous == 16 || previous == 32);
  if (previous != 16) {
    BuildBlockMap(cellMap, 16, blockMap);
    return 16;
  }
  int best = 16;
  int64_t bestCost = BlockSizeCost(BuildBlockMap(cellMap, 16, blockMap), 16);
  for (int candidate : {32, 8}) {
    const int64_t cost = BlockSizeCost(BuildBlockMap(cellMap, candidate, blockMap), candidate);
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
size_t PackBlocks(const uint16_t* current, const uint8_t* blockMap, int blockSize, int mode,
                  const AdaptivePalette* palette, uint8_t wanted, std::span<uint8_t> out,
                  size_t offset) {
  const int perRow = BlocksPerRow(blockSize);
  const bool indexed = mode == kColor256 && palette != nullptr && palette->Built();
  for (int block = 0; block < BlockCount(blockSize); ++block) {
    if ((blockMap[block] != 0) != (wanted != 0)) continue;
    assert(offset + BlockBytes(blockSize, mode) <= out.size());
    const int left = (block % perRow) * blockSize, top = (block / perRow) * blockSize;
    for (int y = 0; y < blockSize; ++y) {
      const uint16_t* row = current + size_t(top + y) * kScreenSize + left;
      switch (mode) {
        case kColor16Bit:
          for (int x = 0; x < blockSize; ++x) {
            const uint16_t v = Pack16Bit(row[x]);
            out[offset++] = uint8_t(v >> 8);
            out[offset++] = uint8_t(v);
          }
          break;
        case kColor256:
          for (int x = 0; x < blockSize; ++x)
            out[offset++] = indexed ? palette->IndexOf(row[x]) : Pack256(row[x]);
          break;
        case kColorGray16:
          for (int x = 0; x < blockSize; x += 2)
            out[offset++] = uint8_t(PackGray16(row[x]) << 4 | PackGray16(row[x + 1]));
          break;
        default:
          for (int x = 0; x < blockSize; x += 4)
            out[offset++] = uint8_t(PackGray4(row[x]) << 6 | PackGray4(row[x + 1]) << 4 |
                                    PackGray4(row[x + 2]) << 2 | PackGray4(row[x + 3]));
          break;
      }
    }
  }
  return offset;
}

}  // namespace

size_t PackFrameBlocks(const uint16_t* current, const uint8_t* blockMap, int blockSize, int mode,
                       const AdaptivePalette* palette, std::span<uint8_t> out) {
  assert(out.size() >= kMaxBlockData);
  out[0] = uint8_t(blockSize);
  for (int block = 0; block < BlockCount(blockSize); ++block)
    if (blockMap[block]) out[1 + block / 8] |= uint8_t(1u << (block % 8));
  return PackBlocks(current, blockMap, blockSize, mode, palette, 1, out, BlockDataOffset(blockSize));
}

size_t PackRefreshBlocks(const uint16_t* current, const uint8_t* blockMap, int blockSize, int mode,
                         const AdaptivePalette* palette, std::span<uint8_t> out) {
  assert(out.size() >= kMaxBlockData);
  out[0] = 0;
  out[1] = 0;
  return PackBlocks(current, blockMap, blockSize, mode, palette, 0, out, kRefreshDataOffset);
}

}  // namespace quon::video

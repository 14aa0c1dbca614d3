#include "converter/video/FrameCoding.h"

#include <cassert>
#include <cmath>
#include <cstdlib>

#include "converter/video/AdaptivePalette.h"

namespace quon::video {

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

// One channel of one smoothed pixel; `at` points at the pixel in the source.
inline unsigned SmoothChannel(const uint16_t* at, unsigned shift, const SmoothingKernel& kernel,
                              float total) {
  float sum = 0;
  for (int i = -1; i <= 1; ++i) {
    const uint16_t* row = at + i * kSourceWidth;
    for (int j = -1; j <= 1; ++j) sum += kernel.weight[i + 1][j + 1] * float((row[j] >> shift) & 31);
  }
  if (total != 0.0f && total != 1.0f) sum /= total;
  if (sum < 0) return 0;
  if (sum > 31) return 31;
  return unsigned(sum + 0.5f);
}

}  // namespace

void SmoothCentre(const uint16_t* source, const SmoothingKernel& kernel, uint16_t* current) {
  // The weights were divided by their total; in float that total sums back
  // to exactly 1, and then no second division happens.
  float total = 0;
  for (const auto& row : kernel.weight)
    for (float w : row) total += w;
  for (int y = 0; y < kScreenSize; ++y) {
    const uint16_t* in = source + size_t(y + kCentreTop) * kSourceWidth + kCentreLeft;
    uint16_t* out = current + size_t(y) * kScreenSize;
    for (int x = 0; x < kScreenSize; ++x) {
      const unsigned r = SmoothChannel(in + x, 10, kernel, total);
      const unsigned g = SmoothChannel(in + x, 5, kernel, total);
      const unsigned b = SmoothChannel(in + x, 0, kernel, total);
      out[x] = uint16_t(r << 10 | g << 5 | b);
    }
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

void ComputeCellMap(const uint16_t* current, const uint16_t* reference, uint8_t* cellMap) {
  for (int cy = 0; cy < kCellsPerRow; ++cy) {
    for (int cx = 0; cx < kCellsPerRow; ++cx) {
      int sumR = 0, sumG = 0, sumB = 0;
      for (int y = 0; y < kCellSize; ++y) {
        const size_t base = size_t(cy * kCellSize + y) * kScreenSize + size_t(cx) * kCellSize;
        for (int x = 0; x < kCellSize; ++x) {
          const int c = current[base + x], r = reference[base + x];
          sumR += std::abs(((c >> 10) & 31) - ((r >> 10) & 31));
          sumG += std::abs(((c >> 5) & 31) - ((r >> 5) & 31));
          sumB += std::abs((c & 31) - (r & 31));
        }
      }
      cellMap[cy * kCellsPerRow + cx] =
          (sumR > kCellChangeThreshold || sumG > kCellChangeThreshold || sumB > kCellChangeThreshold)
              ? 1 : 0;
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

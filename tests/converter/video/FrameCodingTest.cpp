// Frame coding as tables of cases: smoothing, luminance, colour reduction,
// change detection, block-size choice, map bits and block packing.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "ViewerModel.h"
#include "converter/video/AdaptivePalette.h"
#include "converter/video/FrameCoding.h"
#include "converter/video/VideoFormat.h"

namespace quon::video {
namespace {

std::vector<std::uint16_t> Source(std::uint16_t colour) { return std::vector<std::uint16_t>(kSourcePixels, colour); }
std::uint16_t& SourceAt(std::vector<std::uint16_t>& f, int x, int y) { return f[size_t(y) * kSourceWidth + x]; }
std::uint16_t ScreenAt(const std::vector<std::uint16_t>& f, int x, int y) { return f[size_t(y) * kScreenSize + x]; }

TEST(FrameCoding, KernelWeights) {
  const SmoothingKernel k = MakeSmoothingKernel();
  EXPECT_NEAR(k.weight[1][1], 0.630036f, 1e-6f);
  EXPECT_NEAR(k.weight[0][1], 0.081856f, 1e-6f);
  EXPECT_NEAR(k.weight[0][0], 0.010635f, 1e-6f);
  float total = 0;
  for (const auto& row : k.weight)
    for (float w : row) total += w;
  EXPECT_EQ(total, 1.0f);  // so smoothing divides by nothing
}

TEST(FrameCoding, SmoothingSpreadsAnImpulse) {
  const SmoothingKernel k = MakeSmoothingKernel();
  for (int shift : {10, 5, 0}) {
    std::vector<std::uint16_t> source = Source(0);
    SourceAt(source, 96 + 50, 64 + 40) = std::uint16_t(31 << shift);
    std::vector<std::uint16_t> current(kScreenPixels);
    SmoothCentre(source.data(), k, current.data());
    auto channel = [&](int x, int y) { return (ScreenAt(current, x, y) >> shift) & 31; };
    EXPECT_EQ(channel(50, 40), 20);
    EXPECT_EQ(channel(49, 40), 3);
    EXPECT_EQ(channel(51, 40), 3);
    EXPECT_EQ(channel(50, 39), 3);
    EXPECT_EQ(channel(50, 41), 3);
    EXPECT_EQ(channel(49, 39), 0);
    EXPECT_EQ(channel(51, 41), 0);
    // The other channels stay 0.
    EXPECT_EQ(ScreenAt(current, 50, 40) & ~(31 << shift), 0);
  }
  // The ring around the centre is read: a bright pixel just outside it
  // reaches the centre's edge.
  std::vector<std::uint16_t> source = Source(0);
  SourceAt(source, 95, 64) = 31;
  std::vector<std::uint16_t> current(kScreenPixels);
  SmoothCentre(source.data(), k, current.data());
  EXPECT_EQ(ScreenAt(current, 0, 0), 3);
}

// Smoothing pixel by pixel as the kernel table reads: the nine products in
// row order, no division when the total is exactly 1, then clamp and round.
std::uint16_t SmoothPixelByTheTable(const std::vector<std::uint16_t>& source, int sx, int sy) {
  const SmoothingKernel k = MakeSmoothingKernel();
  std::uint16_t out = 0;
  for (int shift : {10, 5, 0}) {
    float sum = 0;
    for (int i = -1; i <= 1; ++i)
      for (int j = -1; j <= 1; ++j)
        sum += k.weight[i + 1][j + 1] * float((source[size_t(sy + i) * kSourceWidth + sx + j] >> shift) & 31);
    const unsigned v = sum < 0 ? 0 : sum > 31 ? 31 : unsigned(sum + 0.5f);
    out = std::uint16_t(out | v << shift);
  }
  return out;
}

TEST(FrameCoding, SmoothingMatchesThePixelByPixelRule) {
  std::mt19937 random{42};
  std::vector<std::uint16_t> source(kSourcePixels);
  for (auto& p : source) p = std::uint16_t(random() & 0x7FFF);
  std::vector<std::uint16_t> current(kScreenPixels);
  SmoothCentre(source.data(), MakeSmoothingKernel(), current.data());
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 160; ++x)
      ASSERT_EQ(ScreenAt(current, x, y), SmoothPixelByTheTable(source, x + 96, y + 64)) << x << "," << y;
}

TEST(FrameCoding, UniformFramesStayUnchanged) {
  const SmoothingKernel k = MakeSmoothingKernel();
  for (std::uint16_t colour : {std::uint16_t(0), std::uint16_t(0x7FFF), std::uint16_t(0x1234), std::uint16_t(0x4210)}) {
    std::vector<std::uint16_t> source = Source(colour);
    std::vector<std::uint16_t> current(kScreenPixels);
    SmoothCentre(source.data(), k, current.data());
    EXPECT_EQ(std::count(current.begin(), current.end(), colour), long(kScreenPixels)) << colour;
  }
}

TEST(FrameCoding, LuminanceAndColourReduction) {
  LuminanceTable lum;
  BuildLuminanceTable(lum);
  EXPECT_EQ(lum[0x7FFF], 248);
  EXPECT_EQ(lum[0x7C00], 74);
  EXPECT_EQ(lum[0x03E0], 146);
  EXPECT_EQ(lum[0x001F], 28);
  EXPECT_EQ(lum[0], 0);

  struct Case { int mode; std::uint16_t pixel; std::uint16_t packed; };
  const Case cases[] = {
      {kColorGray4, 0x7FFF, 0}, {kColorGray4, 0x0000, 3}, {kColorGray4, 0x7C00, 2},
      {kColorGray16, 0x7FFF, 0}, {kColorGray16, 0x0000, 15},
      {kColor256, 0x7FFF, 0xFF}, {kColor256, 0x0000, 0}, {kColor256, 0x7C00, 0xE0},
      {kColor16Bit, 0x7FFF, 0xFFDF}, {kColor16Bit, 0x001F, 0x001F}, {kColor16Bit, 0x03E0, 0x07C0},
  };
  for (const Case& c : cases) {
    std::vector<std::uint16_t> frame(kScreenPixels, c.pixel);
    ReduceColours(frame.data(), c.mode, lum, nullptr);
    const std::uint16_t packed = c.mode == kColorGray4    ? PackGray4(frame[0])
                            : c.mode == kColorGray16 ? PackGray16(frame[0])
                            : c.mode == kColor256    ? Pack256(frame[0])
                                                     : Pack16Bit(frame[0]);
    EXPECT_EQ(packed, c.packed) << "mode " << c.mode << " pixel " << c.pixel;
    EXPECT_EQ(test::PackedPixel(frame[0], c.mode), c.packed) << "viewer model, mode " << c.mode;
  }
  // 16-bit colour passes the pixel through; grey modes set all three channels.
  std::vector<std::uint16_t> frame(kScreenPixels, 0x1234);
  ReduceColours(frame.data(), kColor16Bit, lum, nullptr);
  EXPECT_EQ(frame[0], 0x1234);
  ReduceColours(frame.data(), kColorGray16, lum, nullptr);
  EXPECT_EQ(frame[0] % 1057, 0);
}

TEST(FrameCoding, CellChangesOnlyAboveEightPerChannel) {
  for (int shift : {10, 5, 0}) {
    for (int sum : {8, 9}) {
      std::vector<std::uint16_t> current(kScreenPixels, 0), reference(kScreenPixels, 0);
      // Spread `sum` over the 16 pixels of cell (3, 2): one unit each.
      for (int i = 0; i < sum; ++i) current[size_t(8 + i / 4) * 160 + 12 + i % 4] = std::uint16_t(1 << shift);
      std::vector<std::uint8_t> cells(kCellCount);
      ComputeCellMap(current.data(), reference.data(), cells.data());
      EXPECT_EQ(cells[2 * 40 + 3], sum > 8 ? 1 : 0) << "shift " << shift << " sum " << sum;
      EXPECT_EQ(std::count(cells.begin(), cells.end(), 1), sum > 8 ? 1 : 0);
    }
  }
  // Differences count in both directions.
  std::vector<std::uint16_t> current(kScreenPixels, 0), reference(kScreenPixels, 0);
  reference[0] = 31;
  std::vector<std::uint8_t> cells(kCellCount);
  ComputeCellMap(current.data(), reference.data(), cells.data());
  EXPECT_EQ(cells[0], 1);
}

TEST(FrameCoding, BlockSizeChoice) {
  std::vector<std::uint8_t> none(kCellCount, 0), one(kCellCount, 0), all(kCellCount, 1);
  one[0] = 1;
  EXPECT_EQ(BlockSizeCost(0, 8), 400);
  EXPECT_EQ(BlockSizeCost(0, 16), 100);
  EXPECT_EQ(BlockSizeCost(0, 32), 25);
  EXPECT_EQ(BlockSizeCost(1, 16), 356);
  EXPECT_EQ(BlockSizeCost(1, 32), 1049);
  EXPECT_EQ(BlockSizeCost(1, 8), 464);

  struct Case { const char* what; int previous; const std::vector<std::uint8_t>* cells; int size; int changed; };
  const Case cases[] = {
      {"identical after 16", 16, &none, 32, 0},
      {"one cell after 16", 16, &one, 16, 1},
      {"one cell after 8", 8, &one, 16, 1},
      {"one cell after 32", 32, &one, 16, 1},
      {"identical after 32", 32, &none, 16, 0},
      // cost(16) = 25,700, cost(32) = 25,625, cost(8) = 26,000.
      {"all after 16", 16, &all, 32, 25},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> map(kMaxBlocks, 7);
    const int size = ChooseBlockSize(c.previous, c.cells->data(), map.data());
    EXPECT_EQ(size, c.size) << c.what;
    EXPECT_EQ(std::count(map.begin(), map.begin() + BlockCount(size), 1), c.changed) << c.what;
  }

  // Eight blocks: a change in one cell of the four that make an 8-block.
  std::vector<std::uint8_t> cells(kCellCount, 0);
  cells[1 * 40 + 1] = 1;  // cell (1, 1) is in 8-block 0, 16-block 0, 32-block 0
  cells[39 * 40 + 39] = 1;  // the last cell
  std::vector<std::uint8_t> map(kMaxBlocks);
  EXPECT_EQ(BuildBlockMap(cells.data(), 8, map.data()), 2);
  EXPECT_EQ(map[0], 1);
  EXPECT_EQ(map[399], 1);
  EXPECT_EQ(BuildBlockMap(cells.data(), 32, map.data()), 2);
  EXPECT_EQ(map[24], 1);
}

TEST(FrameCoding, IdenticalFramePacksToSizeByteAndZeroMap) {
  std::vector<std::uint16_t> current(kScreenPixels, 0x1234);
  std::vector<std::uint8_t> map(kMaxBlocks, 0);
  std::vector<std::uint8_t> out(kMaxBlockData, 0);
  const size_t n = PackFrameBlocks(current.data(), map.data(), 32, kColor16Bit, nullptr, out);
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(out[0], 32);
  for (size_t i = 1; i < 8; ++i) EXPECT_EQ(out[i], 0);
}

TEST(FrameCoding, MapBitsSitAtTheirBlockIndex) {
  for (int block : {0, 7, 8, 24, 99, 399}) {
    const int size = block >= 100 ? 8 : block >= 25 ? 16 : 32;
    std::vector<std::uint16_t> current(kScreenPixels, 0);
    std::vector<std::uint8_t> map(kMaxBlocks, 0);
    map[block] = 1;
    std::vector<std::uint8_t> out(kMaxBlockData, 0);
    const size_t n = PackFrameBlocks(current.data(), map.data(), size, kColorGray4, nullptr, out);
    EXPECT_EQ(n, BlockDataOffset(size) + BlockBytes(size, kColorGray4)) << block;
    for (size_t i = 1; i < BlockDataOffset(size); ++i)
      EXPECT_EQ(out[i], i == size_t(1 + block / 8) ? (1u << (block % 8)) : 0u) << block << " byte " << i;
  }
}

// A random reduced frame for a mode.
std::vector<std::uint16_t> RandomReduced(int mode, unsigned seed) {
  std::mt19937 random{seed};
  std::vector<std::uint16_t> frame(kScreenPixels);
  for (auto& p : frame) p = std::uint16_t(random() & 0x7FFF);
  LuminanceTable lum;
  BuildLuminanceTable(lum);
  ReduceColours(frame.data(), mode, lum, nullptr);
  return frame;
}

TEST(FrameCoding, PackedBlocksUnpackToTheReducedFrame) {
  for (int mode = 1; mode <= 4; ++mode) {
    for (int size : {8, 16, 32}) {
      const std::vector<std::uint16_t> frame = RandomReduced(mode, unsigned(mode * 100 + size));
      std::vector<std::uint8_t> map(kMaxBlocks, 0);
      std::mt19937 random{unsigned(size)};
      int changed = 0;
      for (int b = 0; b < BlockCount(size); ++b) changed += map[b] = std::uint8_t(random() % 3 == 0);
      std::vector<std::uint8_t> out(kMaxBlockData, 0);
      const size_t n = PackFrameBlocks(frame.data(), map.data(), size, mode, nullptr, out);
      ASSERT_EQ(n, BlockDataOffset(size) + size_t(changed) * BlockBytes(size, mode));

      // Through the viewer model: an LZ stream around the raw bytes is not
      // needed here, so paint by hand from the tables.
      const int bits = mode == 1 ? 2 : mode == 2 ? 4 : mode == 3 ? 8 : 16;
      size_t bit = BlockDataOffset(size) * 8;
      for (int b = 0; b < BlockCount(size); ++b) {
        ASSERT_EQ((out[1 + b / 8] >> (b % 8)) & 1, map[b]);
        if (!map[b]) continue;
        const int perRow = 160 / size;
        for (int y = 0; y < size; ++y)
          for (int x = 0; x < size; ++x, bit += bits) {
            const std::uint16_t p = frame[size_t((b / perRow) * size + y) * 160 + (b % perRow) * size + x];
            std::uint16_t value;
            if (bits == 16) value = std::uint16_t(out[bit / 8] << 8 | out[bit / 8 + 1]);
            else value = std::uint16_t((out[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1));
            // Back to the reduced pixel: exact, except mode 2 keeps 4 of 5 bits.
            std::uint16_t back;
            switch (mode) {
              case 1: back = std::uint16_t((3 - value) * 8 * 1057); break;
              case 2: back = std::uint16_t((15 - value) * 2); break;
              case 3: back = std::uint16_t((value >> 5) << 12 | ((value >> 2) & 7) << 7 | (value & 3) << 3); break;
              default: back = std::uint16_t((value >> 1 & 0x7FE0) | (value & 0x1F)); break;
            }
            const std::uint16_t expected = mode == 2 ? std::uint16_t((p & 31) & ~1) : p;
            ASSERT_EQ(back, expected) << "mode " << mode << " size " << size << " block " << b;
          }
      }
    }
  }
}

TEST(FrameCoding, RefreshCarriesTheOtherBlocks) {
  for (int size : {8, 16, 32}) {
    const std::vector<std::uint16_t> frame = RandomReduced(kColor256, 7);
    std::vector<std::uint8_t> map(kMaxBlocks, 0);
    const int k = BlockCount(size) / 3;
    for (int b = 0; b < k; ++b) map[size_t(b) * 3 % size_t(BlockCount(size))] = 1;
    const int carried = int(std::count(map.begin(), map.begin() + BlockCount(size), 1));
    std::vector<std::uint8_t> out(kMaxBlockData, 0xAA);
    const size_t n = PackRefreshBlocks(frame.data(), map.data(), size, kColor256, nullptr, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(n, 2 + size_t(BlockCount(size) - carried) * BlockBytes(size, kColor256));
    // The first block the frame did not carry comes first.
    int first = 0;
    while (map[first]) ++first;
    const int perRow = 160 / size;
    EXPECT_EQ(out[2], Pack256(frame[size_t((first / perRow) * size) * 160 + (first % perRow) * size]));
  }
}

TEST(AdaptivePalette, SaturatingCountersKeepAFlatColour) {
  // 64 frames of 25,600 pixels: 25 x 65,536, which a wrapping counter loses.
  AdaptivePalette palette;
  palette.Clear();
  std::vector<std::uint16_t> frame(kScreenPixels, 0x7FFF);
  for (int i = 0; i < 64; ++i) palette.Analyse(frame.data());
  palette.Build();
  ASSERT_TRUE(palette.Built());
  EXPECT_FALSE(palette.Entries().empty());
  EXPECT_EQ(palette.Entries(), std::vector<std::uint16_t>{0x6318});
  // The three-bit white folded into its parent's entry and lent its level
  // to the four-bit white, which folded into it: white shows as entry 0.
  EXPECT_EQ(palette.Reduce(0x7FFF), 0x739C);
  EXPECT_EQ(palette.IndexOf(palette.Reduce(0x7FFF)), 0);
}

TEST(AdaptivePalette, FinerColoursFoldIntoTheirParents) {
  AdaptivePalette palette;
  palette.Clear();
  // Two colours sharing their two-bit parent 0x0000, differing below it:
  // 0x0004 (three-bit blue 1) and 0x0002 (four-bit blue 1).
  std::vector<std::uint16_t> frame(kScreenPixels, 0x0004);
  frame[0] = 0x0002;
  palette.Analyse(frame.data());
  palette.Build();
  // 64-bins: one (0x0000). 512-bins: 0x0000 (own entry, same as parent) and
  // 0x0004 (a new entry since the parent's level is now 2). 4096-bins:
  // 0x0000 (parent 0x0000 at level 2 < 3: folds, parent raised to 3),
  // 0x0004 (parent 0x0004 == colour: own entry).
  const std::vector<std::uint16_t> expected = {0x0000, 0x0000, 0x0004, 0x0004};
  EXPECT_EQ(palette.Entries(), expected);
  EXPECT_EQ(palette.Reduce(0x0004), 0x0004);
  EXPECT_EQ(palette.Reduce(0x0002), 0x0000);
  EXPECT_EQ(palette.Entries()[palette.IndexOf(palette.Reduce(0x0006))], 0x0004);
}

TEST(AdaptivePalette, StopsAt256Entries) {
  AdaptivePalette palette;
  palette.Clear();
  std::vector<std::uint16_t> frame(kScreenPixels);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = std::uint16_t((i * 37) & 0x7FFF);
  palette.Analyse(frame.data());
  palette.Build();
  EXPECT_EQ(palette.Entries().size(), 256u);
}

}  // namespace
}  // namespace quon::video

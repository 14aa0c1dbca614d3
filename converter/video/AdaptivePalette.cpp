/*
 * Counts the frames' colours at two, three and four bits per channel, then builds a palette of at
 * most palette::kMaxEntries colours plus two maps by 15-bit colour: indexMap_ holds the palette
 * index, levelMap_ the level at which a colour took or last lent an entry. Build relies on maps
 * zeroed by the constructor or Clear.
 */
#include "converter/video/AdaptivePalette.h"

#include <algorithm>
#include <cstdint>

#include "converter/video/VideoFormat.h"

namespace quon::video {
namespace {

void CountUp(std::uint16_t& counter) {
  if (counter != UINT16_MAX) ++counter;
}

}  // namespace

AdaptivePalette::AdaptivePalette()
    : hist2_(64), hist3_(512), hist4_(4096), indexMap_(65536), levelMap_(65536) {}

void AdaptivePalette::Clear() {
  std::fill(hist2_.begin(), hist2_.end(), 0);
  std::fill(hist3_.begin(), hist3_.end(), 0);
  std::fill(hist4_.begin(), hist4_.end(), 0);
  std::fill(indexMap_.begin(), indexMap_.end(), 0);
  std::fill(levelMap_.begin(), levelMap_.end(), 0);
  entries_.clear();
  built_ = false;
}

void AdaptivePalette::Analyse(const std::uint16_t* frame) {
  for (size_t i = 0; i < kScreenPixels; ++i) {
    // Five bits per channel, red highest: 0x7C00 is r 31, g 0, b 0.
    const unsigned r = (frame[i] >> 10) & 31, g = (frame[i] >> 5) & 31, b = frame[i] & 31;
    CountUp(hist2_[(r >> 3) * 16 + (g >> 3) * 4 + (b >> 3)]);
    CountUp(hist3_[(r >> 2) * 64 + (g >> 2) * 8 + (b >> 2)]);
    CountUp(hist4_[(r >> 1) * 256 + (g >> 1) * 16 + (b >> 1)]);
  }
}

void AdaptivePalette::Build() {
  entries_.clear();
  auto addEntry = [this](std::uint16_t colour, std::uint8_t level) {
    indexMap_[colour] = std::uint8_t(entries_.size());
    levelMap_[colour] = level;
    entries_.push_back(colour);
  };
  for (unsigned k = 0; k < 64; ++k) {
    if (hist2_[k] == 0) continue;
    // Spreads a bin's two-bit fields to the top of each five-bit channel, so the colour equals its
    // pixels masked by kMask2: bin 50 (r 3, g 0, b 2) gives 0x6010.
    addEntry(std::uint16_t((k >> 4 & 3) << 13 | (k >> 2 & 3) << 8 | (k & 3) << 3), 1);
  }
  // A finer colour joins its coarser parent's entry while the parent has not
  // yet lent its entry at this level; otherwise it takes an entry of its own.
  auto refine = [&](const std::vector<std::uint16_t>& hist, auto colourOf, std::uint16_t parentMask,
                    std::uint8_t level) {
    for (unsigned k = 0; k < hist.size() && entries_.size() < palette::kMaxEntries; ++k) {
      if (hist[k] == 0) continue;
      const std::uint16_t colour = colourOf(k);
      const std::uint16_t parent = colour & parentMask;
      // Lending raises the parent's level to this one, so a parent lends to at most one child per
      // level, the first in bin order; that child gets the parent's index but no level of its own.
      if (parent < colour && levelMap_[parent] < level) {
        indexMap_[colour] = indexMap_[parent];
        levelMap_[parent] = level;
      } else {
        addEntry(colour, level);
      }
    }
  };
  refine(hist3_, [](unsigned k) { return std::uint16_t((k >> 6 & 7) << 12 | (k >> 3 & 7) << 7 | (k & 7) << 2); },
         kMask2, 2);
  refine(hist4_, [](unsigned k) { return std::uint16_t((k >> 8 & 15) << 11 | (k >> 4 & 15) << 6 | (k & 15) << 1); },
         kMask3, 3);
  built_ = true;
}

std::uint16_t AdaptivePalette::Reduce(std::uint16_t pixel) const {
  const std::uint16_t four = pixel & kMask4;
  if (levelMap_[four] != 0) return four;
  const std::uint16_t three = pixel & kMask3;
  if (levelMap_[three] != 0) return three;
  return pixel & kMask2;
}

}  // namespace quon::video

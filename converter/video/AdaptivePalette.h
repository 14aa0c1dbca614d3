#pragma once
// The adaptive palette of the 256-colour mode: histograms of the colours'
// top two, three and four bits per channel gathered over every frame, then a
// palette of at most 256 colours in which finer colours are folded into their
// coarser parents where the levels allow.

#include <cstdint>
#include <vector>

namespace quon::video {

class AdaptivePalette {
 public:
  AdaptivePalette();

  // Empty histograms and maps, no palette.
  void Clear();
  // Counts the pixels of one un-reduced 160 x 160 frame. Counters stop at
  // 65,535: a wrapped counter would lose a colour seen 65,536 times.
  void Analyse(const std::uint16_t* frame);
  // Builds the palette from the histograms.
  void Build();
  bool Built() const { return built_; }

  // The colour a pixel is reduced to: its four-bit colour when that is in
  // the palette's levels, else its three-bit colour when that is, else its
  // two-bit colour.
  std::uint16_t Reduce(std::uint16_t pixel) const;
  // The palette index of a reduced colour.
  std::uint8_t IndexOf(std::uint16_t reduced) const { return indexMap_[reduced]; }
  const std::vector<std::uint16_t>& Entries() const { return entries_; }

  static constexpr std::uint16_t kMask2 = 0x6318;  // top two bits of each channel
  static constexpr std::uint16_t kMask3 = 0x739C;  // top three
  static constexpr std::uint16_t kMask4 = 0x7BDE;  // top four

 private:
  std::vector<std::uint16_t> hist2_;  // 64 bins: R2*16 + G2*4 + B2
  std::vector<std::uint16_t> hist3_;  // 512 bins: R3*64 + G3*8 + B3
  std::vector<std::uint16_t> hist4_;  // 4,096 bins: R4*256 + G4*16 + B4
  std::vector<std::uint8_t> indexMap_;  // by 15-bit colour
  std::vector<std::uint8_t> levelMap_;  // by 15-bit colour
  std::vector<std::uint16_t> entries_;
  bool built_ = false;
};

}  // namespace quon::video

#pragma once
// Distinct colours of an image, counted in one pass over its pixels and
// stopped as soon as a limit is reached. ImageMagick's own count builds a
// full colour tree, which costs seconds on a photo that has millions of
// colours when all the conversion needs to know is "more than 65,534".

#include <Magick++.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quon {

// A small open-addressing set of 64-bit colour keys (16-bit red, green, blue,
// opacity) that remembers the order of first appearance. Its table starts
// small and doubles as colours come, so a picture of few colours never pays
// for the room of many.
class ColourSet {
 public:
  explicit ColourSet(size_t maxColours);
  // The colour's position in order of first appearance, or -1 when the set
  // already holds maxColours other colours.
  long Insert(std::uint64_t key);
  size_t Size() const { return keys_.size(); }
  const std::vector<std::uint64_t>& Keys() const { return keys_; }

  // Opacity counts only for images with an alpha channel; without one its
  // value in the pixel is undefined.
  static std::uint64_t Key(const MagickCore::PixelPacket& p, bool matte) {
    return std::uint64_t{p.red} | std::uint64_t{p.green} << 16 | std::uint64_t{p.blue} << 32 |
           (matte ? std::uint64_t{p.opacity} << 48 : 0);
  }

 private:
  void Grow();

  size_t max_;
  std::vector<std::uint64_t> slotKeys_;
  std::vector<std::int32_t> slotIndex_;  // -1: empty
  std::vector<std::uint64_t> keys_;
};

// Number of distinct colours of the image, counting at most `limit` (a
// larger number gives `limit`). Falls back to the library's count for
// colour spaces with a fourth channel (CMYK). Throws the library's exceptions.
size_t CountDistinctColours(const Magick::Image& image, size_t limit);

// Turns an image of at most 256 distinct colours into a colour-mapped one
// with exactly those colours, in one pass. False (image unchanged) when it
// has more colours or a fourth channel; the caller then lets the library do
// it. Throws the library's exceptions.
bool MakeExactPalette(Magick::Image& image);

}  // namespace quon

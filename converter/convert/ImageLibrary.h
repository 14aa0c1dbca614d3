#pragma once
// What every image file of this folder needs from ImageMagick 6.9 beyond the
// plain Magick++ calls: one start of the library per process, its limits, and
// the colour-space and quantum rules that changed since older releases.

#include <Magick++.h>

#include <cstdint>

namespace quon::image_library {

// Starts the library and sets its limits, once per process. Safe on any
// thread; later calls return at once.
void Initialize(const char* argv0);
inline void Ensure() { Initialize(nullptr); }

// Ordinary images read as sRGB; RGB (value 1) now means linear RGB. Both,
// and scRGB, are RGB for the conversion.
inline bool IsRgbSpace(MagickCore::ColorspaceType cs) {
  return cs == MagickCore::sRGBColorspace || cs == MagickCore::RGBColorspace ||
         cs == MagickCore::scRGBColorspace;
}
inline bool IsGraySpace(MagickCore::ColorspaceType cs) {
  return cs == MagickCore::GRAYColorspace || cs == MagickCore::LinearGRAYColorspace;
}

// Pixels hold 16-bit quanta (Q16); the handheld formats take 8 bits.
inline uint8_t ToByte(MagickCore::Quantum q) { return MagickCore::ScaleQuantumToChar(q); }

}  // namespace quon::image_library

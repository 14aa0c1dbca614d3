#pragma once
// What every image file of this folder needs from ImageMagick 6.9 beyond the
// plain Magick++ calls: one start of the library per process, its limits, and
// the colour-space and quantum rules that changed since older releases.

#include <Magick++.h>

#include <cstdint>
#include <exception>
#include <string>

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

// The folder where the library puts pixels beyond its memory limit, as it
// picks it: MAGICK_TEMPORARY_PATH, MAGICK_TMPDIR, TMPDIR, else /tmp.
std::string TemporaryFolder();
// Whether that folder can be written and has `bytes` free.
bool TemporaryFolderHasRoom(std::uint64_t bytes);
// Bytes the library's pixels of a picture this size take.
inline std::uint64_t PixelBytes(std::uint64_t columns, std::uint64_t rows) {
  return columns * rows * sizeof(MagickCore::PixelPacket);
}
// Whether a library failure is about resources (memory, room for pixels)
// rather than the picture itself.
bool IsResourceFailure(const std::exception& failure);

// Pixels hold 16-bit quanta (Q16); the handheld formats take 8 bits.
inline std::uint8_t ToByte(MagickCore::Quantum q) { return MagickCore::ScaleQuantumToChar(q); }

}  // namespace quon::image_library

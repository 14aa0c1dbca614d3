#pragma once
// Turns a 16-bit preview bitmap (40-byte header + RGB 5-5-5 pixels, rows
// bottom-up) into 8-bit RGB rows top-down for the screen. The header is never
// trusted: only 16-bit uncompressed bitmaps of at most 160 x 160 whose pixels
// are all present are drawn.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/dib/BitmapInfoHeader.h"

namespace quon::sheet {

inline constexpr int kPreviewSide = 160;

// True when the header describes a bitmap the preview can draw from
// `pixelCount` 16-bit values.
bool IsDrawableDib(const BitmapInfoHeader& header, std::size_t pixelCount);

// 5-bit channel to 8 bits, the way every BMP reader widens it.
inline uint8_t Widen5(unsigned c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); }

// width * height * 3 bytes, top row first. Empty when not drawable.
std::vector<uint8_t> DibToRgb(const BitmapInfoHeader& header, std::span<const uint16_t> pixels);

}  // namespace quon::sheet

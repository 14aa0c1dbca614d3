#pragma once
// Converts one packed DIB (header, colour table, pixel rows) into the
// reader's 352 x 288 RGB 5-5-5 frame buffer: a smaller picture is centred
// (the margins keep what they hold, black from the open), a larger one is cut
// to its centre. Bottom-up and top-down DIBs give the same picture.

#include <cstddef>
#include <cstdint>
#include <span>

#include "converter/video/VideoReader.h"
#include "converter/video/frame/FramePixels.h"

namespace quon::video {

// `dib` holds `size` bytes; `frame` holds kSourcePixels pixels.
// 0; 5 for a compressed DIB or a bit depth other than 1, 4, 8, 16, 24, 32;
// 7 when the header, its colour table or its rows do not fit in `size`, or the
// header is malformed. Nothing is written to the frame unless the result is 0.
int DibToFrame(std::span<const std::uint8_t> dib, std::uint16_t* frame);
// The same, writing only the frame pixels inside `area`.
int DibToFrame(std::span<const std::uint8_t> dib, std::uint16_t* frame, const FrameArea& area);

// The part of a width x height picture (top row 0) that lands on `area` of
// the frame; empty when no part of it does.
FrameArea PictureAreaFor(std::int64_t width, std::int64_t height, const FrameArea& area);

}  // namespace quon::video

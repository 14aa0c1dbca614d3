#pragma once
// The reader's frame as both the readers and the FFmpeg shims under them
// write it: RGB 5-5-5 pixels, and areas of it counted from the top row.

#include <cstdint>

namespace quon::video {

// A colour becomes (red / 8) * 1024 + (green / 8) * 32 + blue / 8.
constexpr std::uint16_t Rgb555(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return std::uint16_t((red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3));
}

// A rectangle of frame (or picture) pixels, rows counted from the top.
struct FrameArea {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

}  // namespace quon::video

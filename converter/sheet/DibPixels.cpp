/*
 * Checks a 16-bit preview bitmap's header against the pixels actually supplied and, when it
 * passes, widens each 5-5-5 pixel to three 8-bit bytes while turning the stored bottom-up rows
 * into top-down order. DibToRgb runs IsDrawableDib first and relies on its size test for every row
 * it reads.
 */
#include "converter/sheet/DibPixels.h"

namespace quon::sheet {

bool IsDrawableDib(const BitmapInfoHeader& h, std::size_t pixelCount) {
  if (h.biSize != kBitmapHeaderSize || h.biPlanes != 1 || h.biBitCount != 16 || h.biCompression != kBiRgb) {
    return false;
  }
  if (h.biWidth < 1 || h.biWidth > kPreviewSide || h.biHeight < 1 || h.biHeight > kPreviewSide) {
    return false;
  }
  // The header's required byte count is stride times height, while each supplied value holds two
  // bytes, hence pixelCount * 2.
  const std::size_t bytes = DibStride(static_cast<uint64_t>(h.biWidth), 16) * static_cast<std::size_t>(h.biHeight);
  return pixelCount * 2 >= bytes;
}

std::vector<uint8_t> DibToRgb(const BitmapInfoHeader& h, std::span<const uint16_t> pixels) {
  if (!IsDrawableDib(h, pixels.size())) return {};
  const std::size_t width = static_cast<std::size_t>(h.biWidth);
  const std::size_t height = static_cast<std::size_t>(h.biHeight);
  const std::size_t strideWords = DibStride(static_cast<uint64_t>(h.biWidth), 16) / 2;
  std::vector<uint8_t> rgb(width * height * 3);
  uint8_t* out = rgb.data();
  for (std::size_t row = 0; row < height; ++row) {
    // Stored rows run bottom-up, so output row 0 reads the last stored row: with height 160,
    // output row 0 reads stored row 159.
    const uint16_t* stored = pixels.data() + (height - 1 - row) * strideWords;
    for (std::size_t x = 0; x < width; ++x) {
      const unsigned p = stored[x];
      *out++ = Widen5((p >> 10) & 0x1F);
      *out++ = Widen5((p >> 5) & 0x1F);
      *out++ = Widen5(p & 0x1F);
    }
  }
  return rgb;
}

}  // namespace quon::sheet

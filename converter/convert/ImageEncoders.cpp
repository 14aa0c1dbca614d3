/*
 * Packs a prepared image's canvas into the handheld bitmap of its mode. Encode checks the canvas
 * once, encodes, and keeps the outcome, bitmap and table for later calls. The gray modes and
 * 16-bit colour encode row by row: CanvasRowReader reads each image row, and PackGrayRow or
 * PackColor16Row packs it, with canvas area outside the image written as white. The 256-colour
 * mode runs a CPaletteIterator over the whole bitmap, which also fills the colour table. Callers
 * that band the canvas call Check, then EncodeRows for each band on their own threads.
 */
#include "converter/convert/ImageEncoders.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <new>

#include "converter/convert/ImageEngine.h"
#include "converter/convert/ImageFormat.h"
#include "converter/convert/ImageLibrary.h"
#include "converter/convert/ImagePixelIterators.h"

namespace quon {

namespace fmt = image_format;

CBitmapEncoder::CBitmapEncoder(CImageWrapper& image, int mode) : image_(image), mode_(mode) {
  std::uint16_t w = 0, h = 0;
  image.GetSize(w, h);
  canvasWidth_ = w;
  canvasHeight_ = h;
}

// These are 1, 2, 4, 8 and 16 bits per pixel; a 160-pixel black-and-white row gives 20 bytes.
// Check's width rules keep the divisions exact.
std::uint64_t CBitmapEncoder::GetBytesPerRow() const {
  switch (mode_) {
    case fmt::kModeBlackWhite: return canvasWidth_ / 8;
    case fmt::kModeGray4: return canvasWidth_ / 4;
    case fmt::kModeGray16: return canvasWidth_ / 2;
    case fmt::kModeColor256: return canvasWidth_;
    case fmt::kModeColor16: return std::uint64_t{2} * canvasWidth_;
    default: return 0;
  }
}

std::uint64_t CBitmapEncoder::GetBitmapSize() const { return GetBytesPerRow() * canvasHeight_; }

// The width multiples (16, 8, 4, 2, 2 pixels) make every row a whole, even number of bytes. A
// black-and-white row of 16 pixels, for example, is 2 bytes.
int CBitmapEncoder::Check() {
  const std::uint32_t w = canvasWidth_;
  switch (mode_) {
    case fmt::kModeBlackWhite: return (w % 16 == 0 && w >= fmt::kMinCanvas) ? 0 : kImageUnreadable;
    case fmt::kModeGray4: return (w % 8 == 0 && w >= fmt::kMinCanvas) ? 0 : kImageUnreadable;
    case fmt::kModeGray16: return (w % 4 == 0 && w >= fmt::kMinCanvas) ? 0 : kImageUnreadable;
    case fmt::kModeColor256: {
      if (w % 2 != 0 || w < fmt::kMinCanvas) return kImageUnreadable;
      // The count is distinct colours + 1; 0 means the count failed.
      const std::uint16_t count = image_.GetColorCount();
      // A count below 255 allows at most 253 distinct colours.
      return (count != 0 && count < 255) ? 0 : kImageUnreadable;
    }
    // The doubled width, the row's byte count, is what is compared with the minimum.
    case fmt::kModeColor16: return (w % 2 == 0 && 2 * w >= fmt::kMinCanvas) ? 0 : kImageUnreadable;
    default: return kImageFailed;
  }
}

bool CBitmapEncoder::EncodesByRows() const {
  return mode_ == fmt::kModeBlackWhite || mode_ == fmt::kModeGray4 || mode_ == fmt::kModeGray16 ||
         mode_ == fmt::kModeColor16;
}

int CBitmapEncoder::Encode(std::span<const std::uint8_t>& bitmap, const CColorTable*& table) {
  // status_ stays -1 only until the first attempt. A failure is kept too, so later calls return
  // the same code without trying again.
  if (status_ < 0) {
    status_ = Check();
    if (status_ == 0) {
      try {
        // The whole bitmap is zero-filled first. EncodeRows then covers every row, and the palette
        // path every byte.
        bitmap_.assign(GetBitmapSize(), 0);
        status_ = EncodesByRows() ? EncodeRows(0, canvasHeight_, bitmap_) : EncodePalette();
      } catch (const std::bad_alloc&) {
        status_ = kImageNoMemory;
      }
      // After a failure, partial results are dropped, so callers get an empty span and a null
      // table.
      if (status_ != 0) {
        bitmap_.clear();
        table_.reset();
      }
    }
  }
  bitmap = status_ == 0 ? std::span<const std::uint8_t>(bitmap_) : std::span<const std::uint8_t>();
  table = status_ == 0 ? table_.get() : nullptr;
  return status_;
}

namespace {

using image_library::ToByte;

// Gray values of one pixel's red level: darker is higher (1 is black in mode
// 0). The margin reads white, which packs as 0.
std::array<std::uint8_t, 256> GrayValues(unsigned bits) {
  // step is 256 >> bits. With 2 bits, red 200 gives 3 - 200 / 64 = 0 (white) and red 10 gives 3
  // (black). With 1 bit, only red 0 gives 1.
  std::array<std::uint8_t, 256> values{};
  const unsigned maxValue = (1u << bits) - 1;
  const unsigned step = 256 >> bits;  // 128, 64, 16
  for (unsigned r = 0; r < 256; ++r)
    values[r] = std::uint8_t(bits == 1 ? (r == 0 ? 1u : 0u) : maxValue - r / step);
  return values;
}

// Only red is read: the engine has made the image gray.
void PackGrayRow(const MagickCore::PixelPacket* pixels, std::uint32_t imageWidth, std::uint32_t canvasWidth,
                 unsigned bits, const std::array<std::uint8_t, 256>& values, std::uint8_t* out) {
  // The leftmost pixel lands in the highest bits: 2-bit values 3, 0, 1, 2 pack as 0xC6.
  const unsigned perByte = 8 / bits;
  for (std::uint32_t x = 0; x < canvasWidth; x += perByte) {
    unsigned byte = 0;
    for (unsigned k = 0; k < perByte; ++k) {
      const std::uint32_t at = x + k;
      // A missing row (below the image) or a column past the image width packs 0, which is white.
      const unsigned value = pixels != nullptr && at < imageWidth ? values[ToByte(pixels[at].red)] : 0;
      byte = byte << bits | value;
    }
    *out++ = std::uint8_t(byte);
  }
}

// RGB 5-6-5, high byte first; the margin is white.
void PackColor16Row(const MagickCore::PixelPacket* pixels, std::uint32_t imageWidth,
                    std::uint32_t canvasWidth, std::uint8_t* out) {
  // Pixels past the image, or a whole missing row, become 0xFFFF, which is white in 5-6-5.
  const std::uint32_t onImage = pixels != nullptr ? std::min(imageWidth, canvasWidth) : 0;
  for (std::uint32_t x = 0; x < onImage; ++x) {
    const MagickCore::PixelPacket& p = pixels[x];
    // Pure red (255, 0, 0) gives 0xF800, stored as bytes F8 00.
    const unsigned v = (ToByte(p.red) & 0xF8u) << 8 | (ToByte(p.green) & 0xFCu) << 3 | ToByte(p.blue) >> 3;
    *out++ = std::uint8_t(v >> 8);
    *out++ = std::uint8_t(v);
  }
  std::fill(out, out + 2 * size_t{canvasWidth - onImage}, std::uint8_t{0xFF});
}

}  // namespace

int CBitmapEncoder::EncodeRows(std::uint32_t firstRow, std::uint32_t rows, std::span<std::uint8_t> out) const {
  const std::uint64_t bytesPerRow = GetBytesPerRow();
  assert(EncodesByRows() && out.size() >= rows * bytesPerRow);
  const unsigned bits = mode_ == fmt::kModeBlackWhite ? 1 : mode_ == fmt::kModeGray4 ? 2 : 4;
  // In 16-bit mode bits and values are computed but unused; PackColor16Row ignores them.
  const std::array<std::uint8_t, 256> values = GrayValues(bits);
  const std::uint32_t imageWidth = image_.GetImageWidth();
  const std::uint32_t imageHeight = image_.GetImageHeight();
  // Each call reads through its own reader, which is what lets bands encode on different threads
  // at once.
  CanvasRowReader reader(image_);
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint32_t y = firstRow + r;
    const MagickCore::PixelPacket* pixels = nullptr;
    // Canvas rows below the image keep pixels null and are packed as white margin.
    if (y < imageHeight) {
      if (!reader.LoadRow(y, false)) return kImageUnreadable;
      pixels = reader.Pixels();
    }
    // Row r lands r × bytesPerRow bytes into out, whatever firstRow is.
    std::uint8_t* row = out.data() + r * bytesPerRow;
    if (mode_ == fmt::kModeColor16)
      PackColor16Row(pixels, imageWidth, canvasWidth_, row);
    else
      PackGrayRow(pixels, imageWidth, canvasWidth_, bits, values, row);
  }
  return 0;
}

int CBitmapEncoder::EncodePalette() {
  // A fresh table is filled in step with the bitmap, one index byte per canvas pixel in order.
  table_ = std::make_unique<CColorTable>();
  CPaletteIterator it(image_, *table_);
  it.Begin();
  std::uint8_t* out = bitmap_.data();
  const std::uint64_t n = bitmap_.size();
  for (std::uint64_t i = 0; i < n; ++i) {
    // The first pixel the iterator cannot give ends encoding with code 5.
    if (!it.Next(out[i])) return kImageUnreadable;
  }
  return 0;
}

}  // namespace quon

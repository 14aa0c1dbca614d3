#include "converter/convert/ImageEncoders.h"

#include <new>

#include "converter/convert/ImageEngine.h"
#include "converter/convert/ImageFormat.h"
#include "converter/convert/ImagePixelIterators.h"

namespace quon {

namespace fmt = image_format;

CBitmapEncoder::CBitmapEncoder(CImageWrapper& image, int mode) : image_(image), mode_(mode) {
  uint16_t w = 0, h = 0;
  image.GetSize(w, h);
  canvasWidth_ = w;
  canvasHeight_ = h;
}

uint64_t CBitmapEncoder::GetBytesPerRow() const {
  switch (mode_) {
    case fmt::kModeBlackWhite: return canvasWidth_ / 8;
    case fmt::kModeGray4: return canvasWidth_ / 4;
    case fmt::kModeGray16: return canvasWidth_ / 2;
    case fmt::kModeColor256: return canvasWidth_;
    case fmt::kModeColor16: return uint64_t{2} * canvasWidth_;
    default: return 0;
  }
}

uint64_t CBitmapEncoder::GetBitmapSize() const { return GetBytesPerRow() * canvasHeight_; }

int CBitmapEncoder::Check() {
  const uint32_t w = canvasWidth_;
  switch (mode_) {
    case fmt::kModeBlackWhite: return (w % 16 == 0 && w >= fmt::kMinCanvas) ? 0 : kImageUnreadable;
    case fmt::kModeGray4: return (w % 8 == 0 && w >= fmt::kMinCanvas) ? 0 : kImageUnreadable;
    case fmt::kModeGray16: return (w % 4 == 0 && w >= fmt::kMinCanvas) ? 0 : kImageUnreadable;
    case fmt::kModeColor256: {
      if (w % 2 != 0 || w < fmt::kMinCanvas) return kImageUnreadable;
      // The count is distinct colours + 1; 0 means the count failed.
      const uint16_t count = image_.GetColorCount();
      return (count != 0 && count < 255) ? 0 : kImageUnreadable;
    }
    case fmt::kModeColor16: return (w % 2 == 0 && 2 * w >= fmt::kMinCanvas) ? 0 : kImageUnreadable;
    default: return kImageFailed;
  }
}

int CBitmapEncoder::Encode(std::span<const uint8_t>& bitmap, const CColorTable*& table) {
  if (status_ < 0) {
    status_ = Check();
    if (status_ == 0) {
      try {
        bitmap_.assign(GetBitmapSize(), 0);
        switch (mode_) {
          case fmt::kModeBlackWhite: status_ = EncodeGray(1); break;
          case fmt::kModeGray4: status_ = EncodeGray(2); break;
          case fmt::kModeGray16: status_ = EncodeGray(4); break;
          case fmt::kModeColor256: status_ = EncodePalette(); break;
          case fmt::kModeColor16: status_ = EncodeColor16(); break;
          default: status_ = kImageFailed; break;
        }
      } catch (const std::bad_alloc&) {
        status_ = kImageNoMemory;
      }
      if (status_ != 0) {
        bitmap_.clear();
        table_.reset();
      }
    }
  }
  bitmap = status_ == 0 ? std::span<const uint8_t>(bitmap_) : std::span<const uint8_t>();
  table = status_ == 0 ? table_.get() : nullptr;
  return status_;
}

int CBitmapEncoder::EncodeGray(unsigned bits) {
  // Only red is read: the engine has made the image gray. Darker is a higher
  // value (1 is black in mode 0); margin reads white and packs as 0.
  CPixelIterator it(image_);
  it.Begin();
  const unsigned perByte = 8 / bits;
  const unsigned maxValue = (1u << bits) - 1;
  const unsigned step = 256 >> bits;  // 128, 64, 16
  uint8_t* out = bitmap_.data();
  uint8_t r = 0, g = 0, b = 0;
  for (uint64_t row = 0; row < canvasHeight_; ++row) {
    for (uint32_t x = 0; x < canvasWidth_; x += perByte) {
      uint8_t byte = 0;
      for (unsigned k = 0; k < perByte; ++k) {
        if (!it.Next(r, g, b)) return kImageUnreadable;
        const unsigned value =
            bits == 1 ? (r == 0 ? 1u : 0u) : maxValue - r / step;
        byte = static_cast<uint8_t>(byte << bits | value);
      }
      *out++ = byte;
    }
  }
  return 0;
}

int CBitmapEncoder::EncodePalette() {
  table_ = std::make_unique<CColorTable>();
  CPaletteIterator it(image_, *table_);
  it.Begin();
  uint8_t* out = bitmap_.data();
  const uint64_t n = bitmap_.size();
  for (uint64_t i = 0; i < n; ++i) {
    if (!it.Next(out[i])) return kImageUnreadable;
  }
  return 0;
}

int CBitmapEncoder::EncodeColor16() {
  CPixelIterator it(image_);
  it.Begin();
  uint8_t* out = bitmap_.data();
  const uint64_t pixels = uint64_t{canvasWidth_} * canvasHeight_;
  uint8_t r = 0, g = 0, b = 0;
  for (uint64_t i = 0; i < pixels; ++i) {
    if (!it.Next(r, g, b)) return kImageUnreadable;
    const unsigned v = (r & 0xF8u) << 8 | (g & 0xFCu) << 3 | b >> 3;
    *out++ = static_cast<uint8_t>(v >> 8);
    *out++ = static_cast<uint8_t>(v);
  }
  return 0;
}

}  // namespace quon

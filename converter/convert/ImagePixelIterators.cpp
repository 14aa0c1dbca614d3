/*
 * Implements the canvas walk. CanvasCursor counts the canvas pixels left and steps along x, then
 * y, loading the next image row through its CanvasRowReader only when the walk enters one. The two
 * iterators read pixels or colour-map indices from that row and give margin values past the
 * image's right and bottom edges. Begin must come before Next. A failed row load or palette lookup
 * sets the cursor's failed flag, and that ends the walk.
 */
#include "converter/convert/ImagePixelIterators.h"

#include <cstdint>

#include "converter/convert/ImageLibrary.h"

namespace quon {

// With no image, no view is made, so every LoadRow returns false.
CanvasRowReader::CanvasRowReader(const CImageWrapper& image) : width_(image.GetImageWidth()) {
  const Magick::Image* img = image.GetImage();
  if (!img) return;
  exception_ = MagickCore::AcquireExceptionInfo();
  view_ = MagickCore::AcquireVirtualCacheView(img->constImage(), exception_);
}

CanvasRowReader::~CanvasRowReader() {
  if (view_) MagickCore::DestroyCacheView(view_);
  if (exception_) MagickCore::DestroyExceptionInfo(exception_);
}

// Both pointers are cleared first, so a failed load never leaves the previous row's pointers in
// place.
bool CanvasRowReader::LoadRow(std::uint32_t y, bool withIndexes) {
  pixels_ = nullptr;
  indexes_ = nullptr;
  if (!view_) return false;
  pixels_ = MagickCore::GetCacheViewVirtualPixels(view_, 0, static_cast<ssize_t>(y), width_, 1,
                                                  exception_);
  if (!pixels_) return false;
  if (withIndexes) {
    indexes_ = MagickCore::GetCacheViewVirtualIndexQueue(view_);
    if (!indexes_) return false;
  }
  return true;
}

// ---- CanvasCursor

CanvasCursor::CanvasCursor(const CImageWrapper& image, bool withIndexes)
    : reader_(image),
      withIndexes_(withIndexes),
      imageWidth_(image.GetImageWidth()),
      imageHeight_(image.GetImageHeight()) {
  std::uint16_t w = 0, h = 0;
  image.GetSize(w, h);
  canvasWidth_ = w;
  canvasHeight_ = h;
}

void CanvasCursor::Begin() {
  x_ = y_ = 0;
  failed_ = false;
  // The count is 64-bit because a 65535 by 65535 canvas has more pixels than 32 bits hold. A
  // zero-size canvas is Done at once, and no row is read.
  left_ = std::uint64_t{canvasWidth_} * canvasHeight_;
  rowInImage_ = false;
  if (left_ > 0 && imageHeight_ > 0) {
    rowInImage_ = true;
    if (!reader_.LoadRow(0, withIndexes_)) failed_ = true;
  }
}

bool CanvasCursor::Advance() {
  if (++x_ < canvasWidth_) return true;
  x_ = 0;
  ++y_;
  rowInImage_ = y_ < imageHeight_;
  if (rowInImage_ && left_ > 1 && !reader_.LoadRow(y_, withIndexes_)) {
    failed_ = true;
    return false;
  }
  return true;
}

bool CanvasCursor::Step() {
  --left_;
  // left_ counts the pixels not yet visited. At zero the position stays put, so Done() ends the
  // walk.
  if (left_ > 0 && !Advance()) return false;
  return true;
}

// ---- CPixelIterator

CPixelIterator::CPixelIterator(const CImageWrapper& image) : cursor_(image, false) {}

bool CPixelIterator::Next(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
  if (cursor_.Done()) return false;
  if (cursor_.OnImage()) {
    const MagickCore::PixelPacket& p = cursor_.Row().Pixels()[cursor_.X()];
    red = image_library::ToByte(p.red);
    green = image_library::ToByte(p.green);
    blue = image_library::ToByte(p.blue);
  } else {
    red = green = blue = 255;
  }
  return cursor_.Step();
}

// ---- CPaletteIterator

CPaletteIterator::CPaletteIterator(const CImageWrapper& image, CColorTable& table)
    : image_(image),
      cursor_(image, true),
      table_(table),
      map_(std::make_unique<std::array<std::int16_t, 65536>>()) {}

void CPaletteIterator::Begin() {
  table_.Clear();
  map_->fill(-1);
  cursor_.Begin();
}

bool CPaletteIterator::Next(std::uint8_t& index) {
  if (cursor_.Done()) return false;
  if (cursor_.OnImage()) {
    const std::uint16_t m = static_cast<std::uint16_t>(cursor_.Row().Indexes()[cursor_.X()]);
    std::int16_t& slot = (*map_)[m];
    // A colour-map index is looked up and added to the table only the first time it appears; later
    // pixels reuse the cached position. For example, the first image pixel with colour-map index 7
    // gets table position 0 and bitmap index 1, which leaves 0 for the margin.
    if (slot < 0) {
      std::uint8_t r = 0, g = 0, b = 0;
      std::uint16_t position = 0;
      // A colour map with duplicate entries can use more than 254 indices
      // while counting few distinct colours: refuse instead of overflowing.
      if (!image_.GetColormapEntry(m, r, g, b) || !table_.Add(r, g, b, position)) {
        cursor_.Fail();
        return false;
      }
      slot = static_cast<std::int16_t>(position);
    }
    index = static_cast<std::uint8_t>(slot + 1);
  } else {
    index = 0;
  }
  return cursor_.Step();
}

}  // namespace quon

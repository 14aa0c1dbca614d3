#pragma once
// Walks the canvas of a wrapper row by row, left to right: image pixels where
// the image is, margin (white, palette index 0) to its right and below it.
// Each iterator reads through its own cache view, one image row at a time, so
// two iterators on images that share pixels (copies) never disturb each other
// and memory stays flat for images the library keeps on disk.

#include <array>
#include <cstdint>
#include <memory>

#include <Magick++.h>

#include "converter/convert/ColorTable.h"
#include "converter/convert/ImageWrapper.h"

namespace quon {

class CanvasRowReader {
 public:
  explicit CanvasRowReader(const CImageWrapper& image);
  ~CanvasRowReader();
  CanvasRowReader(const CanvasRowReader&) = delete;
  CanvasRowReader& operator=(const CanvasRowReader&) = delete;

  // Loads image row y; false when the library fails (or there is no image).
  bool LoadRow(uint32_t y, bool withIndexes);
  const MagickCore::PixelPacket* Pixels() const { return pixels_; }
  const MagickCore::IndexPacket* Indexes() const { return indexes_; }

 private:
  MagickCore::CacheView* view_ = nullptr;
  MagickCore::ExceptionInfo* exception_ = nullptr;
  uint32_t width_ = 0;
  const MagickCore::PixelPacket* pixels_ = nullptr;
  const MagickCore::IndexPacket* indexes_ = nullptr;
};

class CPixelIterator {
 public:
  explicit CPixelIterator(const CImageWrapper& image);
  void Begin();
  // Next canvas pixel as 8-bit red, green, blue (margin: white). False when
  // every canvas pixel has been returned or the library failed (Failed()).
  bool Next(uint8_t& red, uint8_t& green, uint8_t& blue);
  bool Failed() const { return failed_; }

 private:
  bool Advance();
  CanvasRowReader reader_;
  uint32_t imageWidth_, imageHeight_, canvasWidth_, canvasHeight_;
  uint32_t x_ = 0, y_ = 0;
  uint64_t left_ = 0;
  bool rowInImage_ = false;
  bool failed_ = false;
};

class CPaletteIterator {
 public:
  // Fills `table` with the colours met, in order of first appearance.
  CPaletteIterator(const CImageWrapper& image, CColorTable& table);
  void Begin();  // clears the table and the index map
  // Next canvas pixel as a bitmap index: 0 for margin, table position + 1 for
  // an image pixel. False at the end, or on failure (Failed()): the image has
  // no colour map, a colour-map entry cannot be read, or the table is full.
  bool Next(uint8_t& index);
  bool Failed() const { return failed_; }

 private:
  bool Advance();
  const CImageWrapper& image_;
  CanvasRowReader reader_;
  CColorTable& table_;
  // Colour-map indices are 16-bit: one slot for each of the 65,536.
  std::unique_ptr<std::array<int16_t, 65536>> map_;
  uint32_t imageWidth_, imageHeight_, canvasWidth_, canvasHeight_;
  uint32_t x_ = 0, y_ = 0;
  uint64_t left_ = 0;
  bool rowInImage_ = false;
  bool failed_ = false;
};

}  // namespace quon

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
  bool LoadRow(std::uint32_t y, bool withIndexes);
  const MagickCore::PixelPacket* Pixels() const { return pixels_; }
  const MagickCore::IndexPacket* Indexes() const { return indexes_; }

 private:
  MagickCore::CacheView* view_ = nullptr;
  MagickCore::ExceptionInfo* exception_ = nullptr;
  std::uint32_t width_ = 0;
  const MagickCore::PixelPacket* pixels_ = nullptr;
  const MagickCore::IndexPacket* indexes_ = nullptr;
};

// Where a walk over the canvas stands: the next canvas pixel, whether it lies
// on the image, and the image row under it. Both iterators walk the same way
// and differ only in what they make of a pixel.
class CanvasCursor {
 public:
  CanvasCursor(const CImageWrapper& image, bool withIndexes);
  // Back to the top-left pixel; loads the first image row.
  void Begin();
  // True when every canvas pixel has been visited or the walk failed.
  bool Done() const { return failed_ || left_ == 0; }
  // True when the current pixel is an image pixel (not margin).
  bool OnImage() const { return rowInImage_ && x_ < imageWidth_; }
  std::uint32_t X() const { return x_; }
  const CanvasRowReader& Row() const { return reader_; }
  // Moves past the current pixel; false when the next image row cannot be
  // loaded (Failed()).
  bool Step();
  void Fail() { failed_ = true; }
  bool Failed() const { return failed_; }

 private:
  bool Advance();
  CanvasRowReader reader_;
  bool withIndexes_;
  std::uint32_t imageWidth_, imageHeight_, canvasWidth_, canvasHeight_;
  std::uint32_t x_ = 0, y_ = 0;
  std::uint64_t left_ = 0;
  bool rowInImage_ = false;
  bool failed_ = false;
};

class CPixelIterator {
 public:
  explicit CPixelIterator(const CImageWrapper& image);
  void Begin() { cursor_.Begin(); }
  // Next canvas pixel as 8-bit red, green, blue (margin: white). False when
  // every canvas pixel has been returned or the library failed (Failed()).
  bool Next(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue);
  bool Failed() const { return cursor_.Failed(); }

 private:
  CanvasCursor cursor_;
};

class CPaletteIterator {
 public:
  // Fills `table` with the colours met, in order of first appearance.
  CPaletteIterator(const CImageWrapper& image, CColorTable& table);
  void Begin();  // clears the table and the index map
  // Next canvas pixel as a bitmap index: 0 for margin, table position + 1 for
  // an image pixel. False at the end, or on failure (Failed()): the image has
  // no colour map, a colour-map entry cannot be read, or the table is full.
  bool Next(std::uint8_t& index);
  bool Failed() const { return cursor_.Failed(); }

 private:
  const CImageWrapper& image_;
  CanvasCursor cursor_;
  CColorTable& table_;
  // Colour-map indices are 16-bit: one slot for each of the 65,536.
  std::unique_ptr<std::array<std::int16_t, 65536>> map_;
};

}  // namespace quon

#pragma once
// Packs a prepared image (one colour mode, aligned canvas) into the handheld
// bitmap of its mode: 1, 2 or 4 bits of gray, 8-bit colour-table indices, or
// 16-bit RGB 5-6-5 (high byte first). Rows top to bottom, no padding.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "converter/convert/ColorTable.h"
#include "converter/convert/ImageWrapper.h"

namespace quon {

class CBitmapEncoder {
 public:
  // Takes the canvas size from the image now; the image must outlive the
  // encoder.
  CBitmapEncoder(CImageWrapper& image, int mode);

  // Bytes per bitmap row for the canvas width, 0 for an unknown mode.
  std::uint64_t GetBytesPerRow() const;
  // Rows x bytes per row; 0 for an unknown mode.
  std::uint64_t GetBitmapSize() const;

  // Encodes on the first call; later calls hand out the same results, which
  // stay owned by the encoder. The table is null except in mode 3.
  // 3: mode not 0, 1, 2, 3, 5; 5: the canvas or the image does not suit the
  // mode (width check, too many colours, no colour map, unreadable pixels);
  // 1: no memory.
  int Encode(std::span<const std::uint8_t>& bitmap, const CColorTable*& table);

  // Whether rows encode one by one (every mode but 3, whose colour table
  // follows the first appearance of each colour over the whole canvas).
  bool EncodesByRows() const;
  // The canvas's fit to the mode, as Encode reports it: 0, 3 or 5.
  int Check();
  // Encodes canvas rows [firstRow, firstRow + rows) into out (rows x bytes
  // per row), as Encode would place them; for modes other than 3, after a
  // Check of 0. Several calls may run at once on different threads. 0, or 5
  // when the library cannot give the pixels.
  int EncodeRows(std::uint32_t firstRow, std::uint32_t rows, std::span<std::uint8_t> out) const;

 private:
  int EncodePalette();

  CImageWrapper& image_;
  int mode_;
  std::uint32_t canvasWidth_ = 0;
  std::uint32_t canvasHeight_ = 0;
  int status_ = -1;  // not encoded yet
  std::vector<std::uint8_t> bitmap_;
  std::unique_ptr<CColorTable> table_;
};

}  // namespace quon

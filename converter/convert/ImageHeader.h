#pragma once
// The header that starts every image record: 58 bytes for the single-record
// layout, 70 for each band of the banded layout (see ImageFormat.h).

#include <cstdint>
#include <string>

#include "converter/pdb/PalmRecord.h"

namespace quon {

class CImageHeader {
 public:
  virtual ~CImageHeader() = default;
  // name: Windows-1252 bytes; at most 31 are written (NUL padded).
  std::string name;
  std::uint8_t flags = 0;
  std::uint8_t modeCode = 0;
  std::uint32_t serial = 0;
  std::uint16_t canvasWidth = 0;
  std::uint16_t canvasHeight = 0;

  virtual std::uint32_t Size() const;
  // Writes the header at the cursor and advances it; the record's status.
  virtual int Write(CPalmRecord& record, std::uint32_t& cursor) const;
};

class CBandedImageHeader : public CImageHeader {
 public:
  std::uint16_t bandIndex = 0;
  std::uint16_t bandCount = 0;
  std::uint32_t bandLength = 0;  // uncompressed bitmap bytes of this band

  std::uint32_t Size() const override;
  int Write(CPalmRecord& record, std::uint32_t& cursor) const override;
};

}  // namespace quon

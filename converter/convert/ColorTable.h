#pragma once
// The colour table of a 256 Color image: up to 254 entries in order of first
// appearance. On the handheld, index 0 is white, 1 ... count the entries and
// 255 black. Serialised as a big-endian 16-bit count, then 0, red, green, blue
// per entry.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "converter/convert/ImageFormat.h"
#include "converter/pdb/PalmRecord.h"

namespace quon {

class CColorTable {
 public:
  void Clear() { count_ = 0; }
  std::uint16_t GetCount() const { return count_; }

  // Appends a colour; false when all 254 entries are used.
  bool Add(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint16_t& position);

  size_t GetSerializedSize() const {
    return image_format::kColorTableCountSize + image_format::kColorTableEntrySize * count_;
  }

  // Colour of a bitmap index: 0 white, 255 black, 1 ... count an entry.
  // 0 on success, 2 for any other index.
  int GetColor(unsigned index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const;

  // Writes GetSerializedSize() bytes to out (which must hold them).
  void Serialize(std::span<std::uint8_t> out) const;
  // Writes the serialised table into a record at the cursor and advances it;
  // the record's status (2 when it does not fit).
  int Write(CPalmRecord& record, std::uint32_t& cursor) const;

 private:
  std::uint16_t count_ = 0;
  std::array<std::uint8_t, image_format::kColorTableMax> red_{};
  std::array<std::uint8_t, image_format::kColorTableMax> green_{};
  std::array<std::uint8_t, image_format::kColorTableMax> blue_{};
};

}  // namespace quon

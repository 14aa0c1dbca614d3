/*
 * Holds the image palette in order of addition. Add appends, GetColor maps a bitmap index onto the
 * entry one below it, and Write serialises the palette into a buffer before copying it into the
 * record.
 */
#include "converter/convert/ColorTable.h"

#include <cassert>
#include <cstdint>
#include <vector>

namespace quon {

bool CColorTable::Add(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint16_t& position) {
  if (count_ >= image_format::kColorTableMax) return false;
  red_[count_] = red;
  green_[count_] = green;
  blue_[count_] = blue;
  // The position is zero-based, so the colour's bitmap index is position + 1.
  position = count_++;
  return true;
}

int CColorTable::GetColor(unsigned index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) const {
  if (index == 0) {
    red = green = blue = 255;
    return 0;
  }
  if (index == 255) {
    red = green = blue = 0;
    return 0;
  }
  // With 3 entries, indexes 1 to 3 read entries 0 to 2, and 4 to 254 return 2.
  if (index > count_) return 2;
  red = red_[index - 1];
  green = green_[index - 1];
  blue = blue_[index - 1];
  return 0;
}

void CColorTable::Serialize(std::span<std::uint8_t> out) const {
  assert(out.size() >= GetSerializedSize());
  out[0] = static_cast<std::uint8_t>(count_ >> 8);
  out[1] = static_cast<std::uint8_t>(count_);
  size_t p = image_format::kColorTableCountSize;
  for (std::uint16_t i = 0; i < count_; ++i) {
    out[p++] = 0;
    out[p++] = red_[i];
    out[p++] = green_[i];
    out[p++] = blue_[i];
  }
}

int CColorTable::Write(CPalmRecord& record, std::uint32_t& cursor) const {
  std::vector<std::uint8_t> bytes(GetSerializedSize());
  Serialize(bytes);
  return record.Write(cursor, static_cast<std::uint32_t>(bytes.size()), bytes.data());
}

}  // namespace quon

/*
 * Serializes the two image-record headers into a Palm record. Each Write builds a zero-filled
 * buffer of its layout's size and places the fields big-endian at the offsets ImageFormat.h
 * defines. It then passes the whole buffer to the record at the cursor in one call. The banded
 * header writes the single header's fields at its own offsets and adds the band index, count and
 * length.
 */
#include "converter/convert/ImageHeader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "converter/convert/ImageFormat.h"
#include "converter/pdb/BigEndian.h"

namespace quon {

namespace fmt = image_format;

namespace {

void PutName(std::vector<std::uint8_t>& out, const std::string& name) {
  // The name is cut to kNameSize - 1 bytes. Because the buffer starts zero-filled, at least one
  // zero byte always follows the name.
  const size_t n = std::min(name.size(), fmt::kNameSize - 1);
  std::memcpy(out.data(), name.data(), n);
}

}  // namespace

std::uint32_t CImageHeader::Size() const { return fmt::kSingleHeaderSize; }

int CImageHeader::Write(CPalmRecord& record, std::uint32_t& cursor) const {
  std::vector<std::uint8_t> h(fmt::kSingleHeaderSize, 0);
  PutName(h, name);
  be::Put8(h, fmt::kSingleFlags, flags);
  be::Put8(h, fmt::kSingleModeCode, modeCode);
  be::Put32(h, fmt::kSingleSerial, serial);
  be::Put32(h, fmt::kSingleMarker, 0xFFFFFFFF);
  be::Put16(h, fmt::kSingleWidth, canvasWidth);
  be::Put16(h, fmt::kSingleHeight, canvasHeight);
  return record.Write(cursor, static_cast<std::uint32_t>(h.size()), h.data());
}

std::uint32_t CBandedImageHeader::Size() const { return fmt::kBandHeaderSize; }

int CBandedImageHeader::Write(CPalmRecord& record, std::uint32_t& cursor) const {
  std::vector<std::uint8_t> h(fmt::kBandHeaderSize, 0);
  PutName(h, name);
  be::Put8(h, fmt::kBandFlags, flags);
  be::Put8(h, fmt::kBandModeCode, modeCode);
  be::Put16(h, fmt::kBandIndex, bandIndex);
  be::Put16(h, fmt::kBandCount, bandCount);
  be::Put32(h, fmt::kBandLength, bandLength);
  be::Put32(h, fmt::kBandSerial, serial);
  be::Put32(h, fmt::kBandMarker, 0xFFFFFFFF);
  be::Put16(h, fmt::kBandWidth, canvasWidth);
  be::Put16(h, fmt::kBandHeight, canvasHeight);
  return record.Write(cursor, static_cast<std::uint32_t>(h.size()), h.data());
}

}  // namespace quon

/*
 * Walks the chunks after the 8-byte signature, which it does not check, and fails on the first
 * chunk whose header or claimed data runs past the buffer; an IEND or MEND chunk ends the walk
 * early.
 */
#include "converter/convert/PngChunks.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "converter/pdb/BigEndian.h"

namespace quon {

namespace {
constexpr size_t kSignatureBytes = 8;
constexpr size_t kChunkOverhead = 12;  // length, type, CRC
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;
}  // namespace

bool PngChunksLieInside(std::span<const std::uint8_t> data) {
  size_t at = kSignatureBytes;
  while (at < data.size()) {
    if (data.size() - at < kChunkOverhead) return false;
    const std::uint32_t length = be::Get32(data, at);
    if (length > kMaxChunkLength || data.size() - at - kChunkOverhead < length) return false;
    const std::uint8_t* type = data.data() + at + 4;
    if (std::memcmp(type, "IEND", 4) == 0 || std::memcmp(type, "MEND", 4) == 0) return true;
    at += kChunkOverhead + length;
  }
  // Without an end chunk, the last chunk must end exactly at the buffer's end; a buffer shorter
  // than the signature fails here.
  return at == data.size();
}

}  // namespace quon

#pragma once
// The chunk structure that PNG, MNG and JNG share: an 8-byte signature, then
// chunks of a 4-byte big-endian length, a 4-byte type, the data and a CRC.

#include <cstdint>
#include <span>

namespace quon {

// True when every chunk up to the end chunk (IEND, MEND) lies within `data`
// and no length passes 2^31 - 1. The decoder allocates a chunk's claimed
// length before it reads a byte of it, so a file whose lengths lie must be
// refused before it is decoded.
bool PngChunksLieInside(std::span<const std::uint8_t> data);

}  // namespace quon

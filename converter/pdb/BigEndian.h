/*
 * Each writer stores the most significant byte first, and each reader rebuilds the value from
 * bytes in that order. Offsets are byte positions from the start of the span, so a caller can pass
 * a header field offset as it stands. The bounds checks are asserts and exist only in builds
 * without NDEBUG.
 */
#pragma once
// Big-endian field writers and readers. Every number in a handheld database,
// record or document header is big-endian, whatever the host. The span forms
// assert that the field lies inside the span; the Append forms grow a byte
// vector.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quon::be {

inline void Put8(std::span<std::uint8_t> out, std::size_t offset, std::uint8_t v) {
  assert(offset < out.size());
  out[offset] = v;
}

inline void Put16(std::span<std::uint8_t> out, std::size_t offset, std::uint16_t v) {
  // The check is written as a subtraction after offset <= size, rather than as offset + 2 <= size,
  // so that a huge offset cannot wrap the sum and pass.
  assert(offset <= out.size() && out.size() - offset >= 2);
  // For 0x1234 this gives out[offset] = 0x12 and out[offset + 1] = 0x34.
  out[offset] = static_cast<std::uint8_t>(v >> 8);
  out[offset + 1] = static_cast<std::uint8_t>(v);
}

inline void Put32(std::span<std::uint8_t> out, std::size_t offset, std::uint32_t v) {
  assert(offset <= out.size() && out.size() - offset >= 4);
  out[offset] = static_cast<std::uint8_t>(v >> 24);
  out[offset + 1] = static_cast<std::uint8_t>(v >> 16);
  out[offset + 2] = static_cast<std::uint8_t>(v >> 8);
  out[offset + 3] = static_cast<std::uint8_t>(v);
}

inline std::uint8_t Get8(std::span<const std::uint8_t> in, std::size_t offset) {
  assert(offset < in.size());
  return in[offset];
}

inline std::uint16_t Get16(std::span<const std::uint8_t> in, std::size_t offset) {
  assert(offset <= in.size() && in.size() - offset >= 2);
  // Both bytes are promoted to int before the shift, so bytes 0x12 and 0x34 give 0x1234.
  return static_cast<std::uint16_t>((in[offset] << 8) | in[offset + 1]);
}

inline std::uint32_t Get32(std::span<const std::uint8_t> in, std::size_t offset) {
  assert(offset <= in.size() && in.size() - offset >= 4);
  // Each byte is widened to 32 bits before its shift, so a first byte of 0x80 or more shifted by
  // 24 stays an unsigned value.
  return (std::uint32_t{in[offset]} << 24) | (std::uint32_t{in[offset + 1]} << 16) |
         (std::uint32_t{in[offset + 2]} << 8) | std::uint32_t{in[offset + 3]};
}

// The Append forms have no offset and no check; each call adds bytes at the end of the vector.
inline void Append8(std::vector<std::uint8_t>& out, std::uint8_t v) { out.push_back(v); }

inline void Append16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

inline void Append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace quon::be

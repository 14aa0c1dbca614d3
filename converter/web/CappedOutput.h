#pragma once
// The cap on a document held in memory and the append that keeps to it,
// shared by the server's request record and the HTML library's own page
// context, so a page overflows at the same size in both.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quon::html {

// Largest fetched or converted document an output holds.
inline constexpr std::size_t kMaxOutputBytes = 0x2000000;

// Appends bytes to output; false (nothing appended) when the result would
// pass cap.
inline bool AppendWithinCap(std::vector<std::uint8_t>& output, std::span<const std::uint8_t> bytes,
                            std::size_t cap) {
  if (bytes.size() > cap - output.size()) return false;
  output.insert(output.end(), bytes.begin(), bytes.end());
  return true;
}

}  // namespace quon::html

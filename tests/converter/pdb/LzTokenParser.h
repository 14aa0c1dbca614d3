/*
 * Walks a token stream byte by byte, tracking what the last token left behind: a match with no
 * literals, a run of four or more literals, or one to three short literals. Tracking this matters
 * because a token byte below 16 means a literal run, a length-2 match or a length-3 far match,
 * depending on that state. Fields are decoded by their bit layout, literal bytes are skipped
 * rather than copied, and every read is bounds-checked, so a truncated stream yields nullopt.
 * Parsing ends at an M4-form token with offset zero, which must have length 3.
 */
#pragma once
// A small, independent reading of an LZO1X token stream for the tests: it
// does not restore data (liblzo2 does that) but lists what the compressor
// chose — every token's kind, match length and distance, and the counts
// that the header's check value is computed over.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quon::lztest {

struct TokenStream {
  std::vector<std::uint16_t> counts;  // per emission: match length, then literals
  std::set<std::string> kinds;        // e.g. "M1/2", "run long+ext0"
  // The largest decoded match distance; the end marker does not count.
  std::size_t maxDistance = 0;
  std::size_t end = 0;                // offset just past the end marker
};

// Parses stream[0, size); nullopt when it is malformed or has no end marker.
inline std::optional<TokenStream> ParseTokens(const std::uint8_t* s, std::size_t size) {
  TokenStream r;
  std::size_t i = 0;
  auto byte = [&](std::size_t at) -> std::optional<unsigned> {
    if (at >= size) return std::nullopt;
    return s[at];
  };
  // Each 0 byte adds 255 and the first nonzero byte ends the count, giving base + 255 per zero +
  // that byte; for example, 00 2D after a run token gives 15 + 255 + 45 = 315, a run of 318
  // literals.
  auto extension = [&](std::size_t base, const char* kind) -> std::optional<std::size_t> {
    std::size_t v = 0;
    while (true) {
      auto b = byte(i++);
      if (!b) return std::nullopt;
      if (*b != 0) {
        if (v > 0) r.kinds.insert(std::string(kind) + "+ext0");
        return base + v + *b;
      }
      v += 255;
    }
  };
  auto skip = [&](std::size_t n) {
    i += n;
    // Returns false when the skipped bytes run past the end of the stream.
    return i <= size;
  };
  enum { kAfterMatch, kAfterRun, kAfterShortLiterals } state = kAfterMatch;

  auto first = byte(0);
  if (!first) return std::nullopt;
  // A first byte above 17 is a run of byte - 17 literals; fewer than four leave the state as if
  // after short literals.
  if (*first > 17) {
    const unsigned lit = *first - 17;
    i = 1;
    if (!skip(lit)) return std::nullopt;
    r.counts.push_back(static_cast<std::uint16_t>(lit));
    r.kinds.insert("first run");
    state = lit < 4 ? kAfterShortLiterals : kAfterRun;
  }
  while (true) {
    auto t = byte(i++);
    if (!t) return std::nullopt;
    std::size_t length = 0, distance = 0;
    unsigned carried = 0;
    // Only directly after a match does a token below 16 start a literal run: values 1 to 15 mean 4
    // to 18 literals, and 0 an extended count of 18 or more.
    if (*t < 16 && state == kAfterMatch) {
      std::size_t count;
      if (*t == 0) {
        auto v = extension(15, "run long");
        if (!v) return std::nullopt;
        count = *v + 3;
        r.kinds.insert("run long");
      } else {
        count = *t + 3;
        r.kinds.insert("run");
      }
      if (!skip(count)) return std::nullopt;
      r.counts.push_back(static_cast<std::uint16_t>(count));
      state = kAfterRun;
      continue;
    }
    // Otherwise the token is a two-byte match: length 2 at distance 1 to 1024 after short
    // literals, or length 3 at distance 2049 to 3072 after a run.
    if (*t < 16) {
      auto b = byte(i++);
      if (!b) return std::nullopt;
      length = state == kAfterShortLiterals ? 2 : 3;
      distance = (state == kAfterShortLiterals ? 1 : 2049) + (*t >> 2) + (*b << 2);
      r.kinds.insert(length == 2 ? "M1/2" : "M1/3");
      carried = *t & 3;
    } else if (*t >= 64) {
      auto b = byte(i++);
      if (!b) return std::nullopt;
      // For example, 0x91 0x00 decodes as length 5, distance 5, with one carried literal.
      length = (*t >> 5) + 1;
      distance = 1 + ((*t >> 2) & 7) + (*b << 3);
      r.kinds.insert("M2");
      carried = *t & 3;
    } else if (*t >= 32) {
      // Lengths 3 to 33 fit in the token; longer ones use an extension above 33.
      if ((*t & 31) != 0) {
        length = (*t & 31) + 2;
      } else {
        auto v = extension(33, "M3 ext");
        if (!v) return std::nullopt;
        length = *v;
        r.kinds.insert("M3 ext");
      }
      auto b0 = byte(i++), b1 = byte(i++);
      if (!b0 || !b1) return std::nullopt;
      distance = 1 + (*b0 >> 2) + (*b1 << 6);
      r.kinds.insert("M3");
      carried = *b0 & 3;
    } else {
      if ((*t & 7) != 0) {
        length = (*t & 7) + 2;
      } else {
        auto v = extension(9, "M4 ext");
        if (!v) return std::nullopt;
        length = *v;
        r.kinds.insert("M4 ext");
      }
      auto b0 = byte(i++), b1 = byte(i++);
      if (!b0 || !b1) return std::nullopt;
      // Bit 3 of the token adds 0x4000 to the offset, so M4 distances run from 0x4001 to 0xBFFF.
      const std::size_t offset = ((*t & 8u) << 11) + (*b0 >> 2) + (*b1 << 6);
      if (offset == 0) {  // end marker
        if (length != 3) return std::nullopt;
        r.end = i;
        return r;
      }
      distance = 0x4000 + offset;
      r.kinds.insert("M4");
      carried = *b0 & 3;
    }
    r.maxDistance = std::max(r.maxDistance, distance);
    r.counts.push_back(static_cast<std::uint16_t>(length));
    // The up to three literals named by the low bits follow the match and are counted as a
    // separate emission.
    if (carried > 0) {
      if (!skip(carried)) return std::nullopt;
      r.counts.push_back(static_cast<std::uint16_t>(carried));
      state = kAfterShortLiterals;
    } else {
      state = kAfterMatch;
    }
  }
}

}  // namespace quon::lztest

// Exact bytes of the LZ compressor: these are stored in image and video
// databases, so every choice of the match search shows in them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/pdb/LzCompress.h"

namespace quon {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads the text two characters at a time as one hex byte and skips single spaces, so "00 DD"
// gives {0x00, 0xDD}. The loop needs two characters left, so a lone trailing digit is dropped.
Bytes Hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// Appends the characters of unit times times, so Repeat("abcd", 2) gives the eight bytes
// "abcdabcd", and a times of 0 gives an empty vector.
Bytes Repeat(const std::string& unit, std::size_t times) {
  Bytes out;
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

// Takes a by value, so the caller's vector is untouched and the result is a followed by b.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The destination is sized by LzBound before the call, so the compressor has room for its worst
// case. A negative return counts as a test failure and yields an empty vector, so the byte
// comparison also fails.
Bytes Compress(const Bytes& src, bool noHeader) {
  Bytes dst(LzBound(src.size()));
  const int n = LzCompress(src.data(), dst.data(), src.size(), dst.size(), nullptr, noHeader);
  EXPECT_GE(n, 0);
  dst.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return dst;
}

// One test case: a label for the failure trace, the input, whether the header is left out, and the
// exact compressed bytes expected.
struct Vector {
  const char* name;
  Bytes source;
  bool noHeader;
  Bytes expected;
};

// Bytes 0x00 through 0xEE inclusive, which is 239 values with no repeat, so the compressor finds
// no match anywhere.
Bytes AllDistinct239() {
  Bytes out;
  for (unsigned b = 0; b <= 0xEE; ++b) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

// The header variants are the no-header bytes with eight more bytes in front. The first four of
// those are the same in every case and the last four change with the input.
TEST(LzVectorsTest, EveryVectorGivesItsExactBytes) {
  // One 'x' followed by 35 'y' bytes, 36 bytes in all.
  const Bytes xy = Cat(Bytes{'x'}, Repeat("y", 35));
  const std::vector<Vector> vectors = {
      {"empty, header", {}, false, Hex("00 06 00 04 FF FF FF FF 11 00 00")},
      {"empty, no header", {}, true, Hex("11 00 00")},
      {"aaaa, header", Repeat("a", 4), false, Hex("00 06 00 04 DA 4A 28 04 15 61 61 61 61 11 00 00")},
      {"aaaa, no header", Repeat("a", 4), true, Hex("15 61 61 61 61 11 00 00")},
      {"239 distinct bytes start with a long run", AllDistinct239(), true,
       Cat(Cat(Hex("00 DD"), AllDistinct239()), Hex("11 00 00"))},
      {"x + y*35: a 34-byte match at distance 1", xy, true, Hex("13 78 79 20 01 00 00 11 00 00")},
      {"x + y*35 with header", xy, false, Hex("00 06 00 04 D3 00 AE 48 13 78 79 20 01 00 00 11 00 00")},
      {"A*34: the window start is no candidate", Repeat("A", 34), true, Hex("13 41 41 3E 00 00 11 00 00")},
      {"abcd*11: position 0 is no chain match", Repeat("abcd", 11), true,
       Hex("16 61 62 63 64 61 20 06 0C 00 11 00 00")},
      {"abcdefgcdefgzab: M1 of length 2 to position 0 via the pair table",
       Repeat("abcdefgcdefgzab", 1), false,
       Hex("00 06 00 04 4A 5F BD DB 18 61 62 63 64 65 66 67 91 00 7A 00 03 11 00 00")},
  };
  // SCOPED_TRACE adds the vector's name to any failure inside this iteration.
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.name);
    EXPECT_EQ(Compress(v.source, v.noHeader), v.expected);
  }
}

// An empty input still needs 24 bytes of room. The larger sizes pin the exact bound: 31,930 needs
// 4,585 extra bytes and 51,252 needs 7,345.
TEST(LzVectorsTest, BoundCoversHeaderAndEndMarker) {
  EXPECT_EQ(LzBound(0), 24u);
  EXPECT_EQ(LzBound(31930), 36515u);
  EXPECT_EQ(LzBound(51252), 58597u);
  EXPECT_GE(kLzWorkAreaSize, 730000u);
}

}  // namespace
}  // namespace quon

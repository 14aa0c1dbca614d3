/*
 * Tests conversion between UTF-8 and Windows-1252 text, plus single-byte mapping and truncation. A
 * character with no byte becomes one '?', and each byte of a malformed sequence becomes its own
 * '?'.
 */
#include "platform/text/Windows1252.h"

#include <gtest/gtest.h>

namespace quon {
namespace {

TEST(Windows1252, ConvertsWhatTheHandheldCanShow) {
  struct Case { const char* utf8; const char* expected; };
  const Case cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"caf\xC3\xA9", "caf\xE9"},                         // é
      {"\xE2\x82\xAC 5", "\x80 5"},                        // euro
      {"\xE2\x80\x9Cq\xE2\x80\x9D", "\x93q\x94"},          // typographic quotes
      {"a\xE2\x80\xA6", "a\x85"},                          // ellipsis
      {"\xE2\x84\xA2\xE2\x80\x94", "\x99\x97"},            // trade mark, em dash
      {"\xE6\x97\xA5\xE6\x9C\xAC", "??"},                  // CJK: one '?' each
      {"\xF0\x9F\x98\x80!", "?!"},                         // outside the BMP
      {"bad \xC3 end", "bad ? end"},                       // truncated sequence
      {"\xC0\xAF", "??"},                                  // overlong encoding
      {"\xED\xA0\x80", "???"},                             // surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToWindows1252(c.utf8), c.expected) << c.utf8;
}

TEST(Windows1252, RoundTripsEveryAssignedByte) {
  // The five unassigned bytes and byte 0 are left out. Every other byte must survive the trip to
  // UTF-8 and back.
  std::string all;
  for (int b = 1; b < 256; ++b)
    if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(all)), all);
}

TEST(Windows1252, ByteAndCodePointAgreeForEveryByte) {
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = Windows1252ToCodePoint(static_cast<unsigned char>(b));
    // Unassigned bytes map to U+FFFD, which itself has no byte, so they cannot round trip.
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
      EXPECT_EQ(cp, U'\uFFFD') << b;
    } else {
      EXPECT_EQ(CodePointToWindows1252(cp), b) << b;
    }
  }
  EXPECT_EQ(Windows1252ToCodePoint(0x80), U'\u20AC');
  // Byte 0x80 holds the euro sign, so the C1 code point U+0080 has no byte here.
  EXPECT_EQ(CodePointToWindows1252(U'\u0080'), -1);  // C1 controls have no byte
  EXPECT_EQ(CodePointToWindows1252(U'\u2002'), -1);
  EXPECT_EQ(CodePointToWindows1252(U'\uFFFD'), -1);
}

// TruncateBytes counts bytes of the converted text, where each character here is one byte, so the
// limit keeps two characters.
TEST(Windows1252, TruncationCountsConvertedBytes) {
  const std::string name = Utf8ToWindows1252("\xC3\xA9\xC3\xA9\xC3\xA9");
  EXPECT_EQ(TruncateBytes(name, 2), "\xE9\xE9");
}

}  // namespace
}  // namespace quon

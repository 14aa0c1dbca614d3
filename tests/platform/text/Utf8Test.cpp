/*
 * Tests UTF-8 encoding and decoding: each code point at the edge of each sequence length must
 * round trip, values that cannot be encoded become a replacement sequence, and malformed input is
 * refused.
 */
#include "platform/text/Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace quon {
namespace {

// True only when the lead byte's length covers the whole string and the bytes decode, so extra
// trailing bytes also fail.
bool Decode(const std::string& s, char32_t& cp) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t len = Utf8SequenceLength(bytes[0]);
  return len == s.size() && DecodeUtf8Sequence(bytes, len, cp);
}

TEST(Utf8, EncodesAndDecodesEveryLengthAtItsEdges) {
  for (const char32_t cp : {U'\u0000', U'\u007F', U'\u0080', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000',
                            U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    std::string s;
    AppendUtf8(s, cp);
    char32_t back = 0;
    ASSERT_TRUE(Decode(s, back)) << std::hex << uint32_t(cp);
    EXPECT_EQ(back, cp);
  }
  std::string invalid;
  // Both a surrogate and a value past the Unicode range are written as the same three-byte
  // replacement sequence.
  AppendUtf8(invalid, 0xD800);
  AppendUtf8(invalid, 0x110000);
  EXPECT_EQ(invalid, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Each string must be refused, either because its length from the lead byte does not match or
// because DecodeUtf8Sequence rejects it.
TEST(Utf8, RefusesMalformedSequences) {
  for (const char* bad : {"\x80", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                          "\xF5\x80\x80\x80", "\xFF", "\xC3\x28", "\xE2\x82\x28"}) {
    char32_t cp = 0;
    EXPECT_FALSE(Decode(bad, cp)) << bad;
  }
}

}  // namespace
}  // namespace quon

/*
 * Works on single UTF-8 sequences. Utf8SequenceLength takes the length from the lead byte,
 * DecodeUtf8Sequence checks and decodes one sequence of exactly that length, and AppendUtf8
 * encodes one code point.
 */
#include "platform/text/Utf8.h"

namespace quon {

std::size_t Utf8SequenceLength(unsigned char b) {
  if (b < 0x80) return 1;
  // 0xC0 and 0xC1 are refused because they could only start overlong forms.
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  // A lead byte above 0xF4 would give a code point above U+10FFFF.
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

bool DecodeUtf8Sequence(const unsigned char* s, std::size_t len, char32_t& cp) {
  // The smallest code point for each length, indexed by len, so overlong forms fail: E0 80 80
  // decodes to 0, which is below 0x800.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (len == 0 || len != Utf8SequenceLength(s[0])) return false;
  if (len == 1) {
    cp = s[0];
    return true;
  }
  cp = len == 2 ? (s[0] & 0x1F) : len == 3 ? (s[0] & 0x0F) : (s[0] & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    if ((s[k] & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (s[k] & 0x3F);
  }
  return cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

void AppendUtf8(std::string& out, char32_t cp) {
  // Out-of-range and surrogate values become U+FFFD.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace quon

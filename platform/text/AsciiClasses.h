#pragma once
// ASCII-only byte classes for markup and addresses: a byte above 127 is never
// a letter or a digit, whatever the locale, as the words of a page or an
// address are read the same on every machine.

namespace quon {

constexpr bool IsAsciiAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiAlnum(unsigned char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }

// The value of a hex digit of either case; -1 for any other byte.
constexpr int AsciiHexValue(unsigned char c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace quon

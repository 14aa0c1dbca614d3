#include "platform/text/Windows1252.h"

#include <array>
#include <cstdint>

#include "platform/text/Utf8.h"

namespace quon {
namespace {

// Code points of bytes 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Decodes one UTF-8 sequence at s[i]; returns its length and sets cp, or
// returns 1 with cp = U+FFFD for a malformed sequence (one '?' per bad byte).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data()) + i;
  const std::size_t len = Utf8SequenceLength(bytes[0]);
  if (len == 0 || len > s.size() - i || !DecodeUtf8Sequence(bytes, len, cp)) {
    cp = 0xFFFD;
    return 1;
  }
  return len;
}

}  // namespace

int CodePointToWindows1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] != 0 && kHigh[i] == cp) return static_cast<int>(0x80 + i);
  return -1;
}

char32_t Windows1252ToCodePoint(unsigned char byte) {
  if (byte < 0x80 || byte >= 0xA0) return byte;
  return kHigh[byte - 0x80] != 0 ? kHigh[byte - 0x80] : 0xFFFD;
}

std::string Utf8ToWindows1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp;
    i += DecodeUtf8(utf8, i, cp);
    const int b = CodePointToWindows1252(cp);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

std::string Windows1252ToUtf8(std::string_view cp1252) {
  std::string out;
  out.reserve(cp1252.size() + cp1252.size() / 4);
  for (char c : cp1252) AppendUtf8(out, Windows1252ToCodePoint(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace quon

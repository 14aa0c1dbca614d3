#pragma once
// The handheld shows Windows-1252; the desktop speaks UTF-8. Every text that
// goes into a handheld record passes through here, and limits on such texts
// count the converted bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace quon {

// Converts UTF-8 to Windows-1252. A character that 1252 cannot show, or a
// malformed UTF-8 sequence, becomes one '?'. Never fails.
std::string Utf8ToWindows1252(std::string_view utf8);

// Converts Windows-1252 to UTF-8 (the five unassigned bytes become U+FFFD).
std::string Windows1252ToUtf8(std::string_view cp1252);

// Windows-1252 byte of a code point, or -1 when 1252 has no byte for it.
int CodePointToWindows1252(char32_t cp);

// Code point of a Windows-1252 byte (U+FFFD for the five unassigned ones).
char32_t Windows1252ToCodePoint(unsigned char byte);

// Cuts a Windows-1252 string to at most maxBytes bytes. Every 1252 character
// is one byte, so a cut after conversion never splits a character.
inline std::string TruncateBytes(std::string s, std::size_t maxBytes) {
  if (s.size() > maxBytes) s.resize(maxBytes);
  return s;
}

}  // namespace quon

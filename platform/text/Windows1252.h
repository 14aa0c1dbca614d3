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

// Cuts a Windows-1252 string to at most maxBytes bytes. Every 1252 character
// is one byte, so a cut after conversion never splits a character.
inline std::string TruncateBytes(std::string s, std::size_t maxBytes) {
  if (s.size() > maxBytes) s.resize(maxBytes);
  return s;
}

}  // namespace quon

#pragma once
// What the "Convert URL" page makes of an address typed into its URL field
// before it lists it: a missing scheme becomes "http://", a "file://" address
// names a local file and becomes that file's URL, and blanks or control
// characters inside are written as %XX (a list file's line could not carry
// them raw).

#include <optional>
#include <string>
#include <string_view>

namespace quon {

// The address as the page lists it; nullopt when the field holds nothing but
// blanks (the page then says "No URL Specified").
//   "www.x.com/a"             -> "http://www.x.com/a"
//   "HTTP://X/", "pdf://a"    -> unchanged (the five schemes in any case)
//   "file:///home/u/a b.html" -> "file:///home/u/a%20b.html"
//   "FILE:///home/u/x"        -> unchanged (only lower-case "file://" names a file)
//   "  http://a/b c "         -> "http://a/b%20c"
std::optional<std::string> NormalizeTypedAddress(std::string_view typed);

// "file://" and the absolute form of a local path, every byte but
// A-Z a-z 0-9 * + - . / @ _ written as %XX. A relative path is taken from
// the current folder.
std::string LocalPathToFileUrl(std::string_view path);

}  // namespace quon

/*
 * Maps a fetched document to a content kind. The type string is first matched exactly, with case,
 * against seven names. Only when none matches are the address's last four characters compared
 * against six suffixes, ignoring ASCII case. PDF is recognised by its type alone.
 */
#include "converter/server/AfterFilter.h"

#include <array>
#include <utility>

#include "platform/text/AsciiCase.h"

namespace quon::fetch {
std::optional<ServerContentKind> KindFromTypeOrSuffix(std::string_view type, std::string_view address) {
  using K = ServerContentKind;
  static constexpr std::array<std::pair<std::string_view, K>, 7> kTypes = {{
      {"image/jpeg", K::kJpeg},
      {"image/gif", K::kGif},
      {"image/png", K::kPng},
      {"image/bmp", K::kBmp},
      {"image/x-pcx", K::kPcx},
      {"text/plain", K::kPlainText},
      {"application/pdf", K::kPdf},
  }};
  static constexpr std::array<std::pair<std::string_view, K>, 6> kSuffixes = {{
      {".jpg", K::kJpeg},
      {".gif", K::kGif},
      {".png", K::kPng},
      {".bmp", K::kBmp},
      {".pcx", K::kPcx},
      {".txt", K::kPlainText},
  }};
  for (const auto& [name, kind] : kTypes) {
    if (type == name) return kind;
  }
  // Example: "a.b/x.JPG" has 9 characters; its suffix ".JPG" matches ".jpg" and gives kJpeg. An
  // address under 7 characters is never examined.
  if (address.size() < 7) return std::nullopt;
  const std::string_view suffix = address.substr(address.size() - 4);
  for (const auto& [name, kind] : kSuffixes) {
    if (EqualsNoCase(suffix, name)) return kind;
  }
  return std::nullopt;
}

}  // namespace quon::fetch

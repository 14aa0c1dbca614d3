/*
 * Address helpers: the host part is cut out by hand, while the other helpers hand a keep-this-byte
 * predicate to the shared URL encoder.
 */
#include "converter/channels/QhttpUrl.h"

#include "converter/web/Url.h"
#include "platform/text/AsciiClasses.h"

namespace quon {
namespace {

// Length of "scheme:" at the start, 0 without one.
std::size_t SchemePrefix(std::string_view s) {
  // "http:" gives 5, but "/a:b" and "a b:" give 0, as does text with no ':' at all.
  if (s.empty() || !IsAsciiAlpha(s[0])) return 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ':') return i + 1;
    if (!IsAsciiAlnum(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

bool KeptInFileUrl(unsigned char c) {
  return IsAsciiAlnum(c) || c == '*' || c == '+' || c == '-' ||
         c == '.' || c == '/' || c == '@' || c == '_';
}

}  // namespace

std::string QHTTPClient_GetHost(std::string_view url) {
  url = url.substr(0, url.find('#'));
  url.remove_prefix(SchemePrefix(url));
  // Without a scheme, "//h/p" still gives "h"; "mailto:x" gives empty.
  if (!url.starts_with("//")) return {};
  url.remove_prefix(2);
  return std::string(url.substr(0, url.find('/')));
}

std::string QHTTPClient_SimplifyURL(std::string_view url) { return url::Simplify(url); }

std::string QHTTPClient_EncodeControlBytes(std::string_view url) {
  // Bytes above blank, except DEL, stay as they are; every other byte becomes %XX.
  return url::PercentEncode(url, [](unsigned char c) { return c > 0x20 && c != 0x7F; });
}

std::string QHTTPClient_LocalToURL(std::string_view path) { return "file:" + url::PercentEncode(path, KeptInFileUrl); }

}  // namespace quon

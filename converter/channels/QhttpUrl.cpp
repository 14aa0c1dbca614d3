#include "converter/channels/QhttpUrl.h"

#include "converter/web/Url.h"

namespace quon {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of "scheme:" at the start, 0 without one.
std::size_t SchemePrefix(std::string_view s) {
  if (s.empty() || !IsAlpha(s[0])) return 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ':') return i + 1;
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

bool KeptInFileUrl(unsigned char c) {
  return IsAlpha(static_cast<char>(c)) || IsDigit(static_cast<char>(c)) || c == '*' || c == '+' || c == '-' ||
         c == '.' || c == '/' || c == '@' || c == '_';
}

// `text` with every byte that `keep` refuses written as %XX (upper-case hex).
template <typename Keep>
std::string PercentEncode(std::string_view text, Keep keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string QHTTPClient_GetHost(std::string_view url) {
  url = url.substr(0, url.find('#'));
  url.remove_prefix(SchemePrefix(url));
  if (!url.starts_with("//")) return {};
  url.remove_prefix(2);
  return std::string(url.substr(0, url.find('/')));
}

std::string QHTTPClient_SimplifyURL(std::string_view url) { return url::simplify(url); }

std::string QHTTPClient_EncodeControlBytes(std::string_view url) {
  return PercentEncode(url, [](unsigned char c) { return c > 0x20 && c != 0x7F; });
}

std::string QHTTPClient_LocalToURL(std::string_view path) { return "file:" + PercentEncode(path, KeptInFileUrl); }

}  // namespace quon

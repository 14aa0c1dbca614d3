#pragma once
// Address helpers shared by the HTML stream, the server and the QHTTP client.
// Pure functions over bytes: addresses are never decoded as text, so a page's
// non-ASCII bytes travel unchanged until `Escape` turns them into %XX.

#include <string>
#include <string_view>

namespace quon::url {

// Part bits of `Parse`, as the old HTTP library numbered them.
enum PartBits : int {
  kPunctuation = 1,
  kAnchor = 2,
  kPath = 4,
  kHost = 8,
  kAccess = 16,
  kAll = 31,
};

// True when the address starts with a scheme: ALPHA *(ALPHA / DIGIT / + - .) ":".
bool IsAbsolute(std::string_view address);

// Resolves a reference against a base address (RFC 3986 section 5.2, with
// dot-segment removal). Leading and trailing ASCII white space is stripped and
// TAB/CR/LF inside are removed; blanks stay (they are escaped later). The
// base's fragment is never carried over.
std::string Resolve(std::string_view reference, std::string_view base);

// Resolves `address` against `related` (may be empty) and returns the parts
// asked for by `parts`. Without kPunctuation the path has no leading "/" and
// includes the query. A host-only address gains "/". A leading "URL:" is
// ignored.
std::string Parse(std::string_view address, std::string_view related, int parts);

// Canonical form used for links and requested addresses: lower-case scheme
// (only with "://") and host, no trailing host dot, no empty or default port,
// "//", "/./", "seg/../" and leading "/.." removed from the path. The part
// from the first ";", "?" or "#" on is left as it is.
std::string Simplify(std::string_view address);

// Writes %XX (upper-case hex) for bytes that may not appear in a URI: control
// bytes, blank, bytes >= 0x7F and " < > \ ^ ` { | }. "%" and every reserved
// character stay.
std::string Escape(std::string_view address);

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

// Decodes %XX in a requested path, except when the decoded byte is reserved
// (: / ? # [ ] @ ! $ & ' ( ) * + , ; =) or "%". %00 and invalid hex stay
// literal.
std::string UnescapeRequest(std::string_view address);

}  // namespace quon::url

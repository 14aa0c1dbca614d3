/*
 * Parses, resolves, normalizes and escapes web addresses. Split breaks an address into an optional
 * scheme, authority, query and fragment plus a path, and Join puts the separators back. Resolve
 * combines a reference with a base by the RFC 3986 resolution steps, and Parse builds on it to
 * return only the parts a caller asks for. Simplify lower-cases scheme and host, drops a default
 * port and removes dot segments from an absolute path, after a quick check that returns an address
 * already in that form untouched. Escape and UnescapeRequest percent-encode unsafe bytes and
 * decode only escapes that cannot change how the address splits.
 */
#include "converter/web/Url.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/text/AsciiCase.h"
#include "platform/text/AsciiClasses.h"

namespace quon::url {
namespace {

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Length of the scheme (without ':'), or 0 when the address has none.
std::size_t SchemeLength(std::string_view s) {
  if (s.empty() || !IsAsciiAlpha(static_cast<unsigned char>(s[0]))) return 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ':') return i;
    if (!IsAsciiAlnum(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

// Trims ASCII white space at both ends and drops TAB/CR/LF inside. Blanks
// inside are kept: a file name may hold them.
std::string Clean(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && IsBlank(static_cast<unsigned char>(s[e - 1]))) --e;
  std::string out;
  out.reserve(e - b);
  for (std::size_t i = b; i < e; ++i) {
    const char c = s[i];
    if (c != '\t' && c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

struct Components {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

Components Split(std::string_view s) {
  Components c;
  if (const std::size_t n = SchemeLength(s); n > 0) {
    c.scheme = std::string(s.substr(0, n));
    s.remove_prefix(n + 1);
  }
  // The fragment is cut off before the query is looked for, so a '?' after '#' stays in the
  // fragment: "a#b?c" gives fragment "b?c" and no query.
  if (const std::size_t hash = s.find('#'); hash != std::string_view::npos) {
    c.fragment = std::string(s.substr(hash + 1));
    s = s.substr(0, hash);
  }
  if (const std::size_t q = s.find('?'); q != std::string_view::npos) {
    c.query = std::string(s.substr(q + 1));
    s = s.substr(0, q);
  }
  // After "//" the authority runs to the next '/', which stays at the front of the path; "//h"
  // alone leaves an empty path.
  if (s.substr(0, 2) == "//") {
    s.remove_prefix(2);
    const std::size_t slash = s.find('/');
    c.authority = std::string(s.substr(0, slash));
    s = slash == std::string_view::npos ? std::string_view{} : s.substr(slash);
  }
  c.path = std::string(s);
  return c;
}

std::string Join(const Components& c) {
  std::string out;
  if (c.scheme) out.append(*c.scheme).append(":");
  if (c.authority) out.append("//").append(*c.authority);
  out += c.path;
  if (c.query) out.append("?").append(*c.query);
  if (c.fragment) out.append("#").append(*c.fragment);
  return out;
}

// RFC 3986 section 5.2.4.
std::string RemoveDotSegments(std::string_view in) {
  std::string out;
  // Each pass moves one leading segment to out or drops it, and "/.." also removes out's last
  // segment. Example: "/a/b/../c/./d" builds "/a/b", drops back to "/a" at "/../", then gives
  // "/a/c/d".
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      const std::size_t last = out.rfind('/');
      out.resize(last == std::string::npos ? 0 : last);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      const std::size_t next = in.find('/', in[0] == '/' ? 1 : 0);
      const std::size_t len = next == std::string_view::npos ? in.size() : next;
      out.append(in.substr(0, len));
      in.remove_prefix(len);
    }
  }
  return out;
}

// A relative path replaces whatever follows the base path's last '/': base "/x/y/page.html" with
// "../img/a.png" gives "/x/y/../img/a.png". A base with a host but no path counts as "/".
std::string MergePaths(const Components& base, const std::string& refPath) {
  if (base.authority && base.path.empty()) return std::string("/").append(refPath);
  const std::size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return refPath;
  return base.path.substr(0, slash + 1) + refPath;
}

// These are the RFC 3986 delimiters. UnescapeRequest leaves their escapes alone because a decoded
// "%2F" or "%3F" would split the address differently.
bool IsReserved(unsigned char c) {
  switch (c) {
    case ':': case '/': case '?': case '#': case '[': case ']': case '@':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*':
    case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

// Flags control bytes, space, DEL, every byte of 128 and above, and the listed punctuation; '%' is
// not among them.
bool MustEscape(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return true;
  switch (c) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
      return true;
    default:
      return false;
  }
}

// Collapses "//", removes "/./", "seg/../" and leading "/.." of a path that
// starts with "/"; a trailing "/" (or a trailing "." / ".." segment) leaves a
// trailing "/".
std::string SimplifyPath(std::string_view path) {
  // The segments are views into path, which outlives them. Example: "/a//b/./c/.." gives segments
  // a, b and c, then ".." drops c and sets trailingSlash, so the result is "/a/b/". A ".." at the
  // root is dropped, so "/../x" gives "/x".
  std::vector<std::string_view> segments;
  bool trailingSlash = false;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    if (i >= path.size()) {
      trailingSlash = true;
      break;
    }
    const std::size_t end = std::min(path.find('/', i), path.size());
    const std::string_view seg = path.substr(i, end - i);
    trailingSlash = false;
    if (seg == ".") {
      trailingSlash = true;
    } else if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
      trailingSlash = true;
    } else {
      segments.push_back(seg);
    }
    i = end;
  }
  std::string out;
  for (const auto seg : segments) {
    out += '/';
    out.append(seg);
  }
  if (trailingSlash || out.empty()) out += '/';
  return out;
}

// A path that SimplifyPath gives back unchanged: from '/', without empty
// segments but a last one (a trailing '/'), without "." or ".." segments.
bool IsSimplePath(std::string_view path) {
  // "/" and "/a/b/" pass because only the last segment may be empty; "/a//b" and "/a/./b" fail.
  if (path.empty() || path[0] != '/') return false;
  std::size_t start = 1;
  for (;;) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    if (end == path.size()) return true;
    if (segment.empty()) return false;
    start = end + 1;
  }
}

// Whether Simplify gives the address back unchanged, tested for the shapes
// most addresses have (links the server wrote are simplified already):
// "scheme://host/path" with a lower-case scheme and host and no user, port
// or IPv6 literal; or no scheme at all. Anything else is simplified in
// full.
bool AlreadySimple(std::string_view address) {
  // Only the part before the first ';', '?' or '#' is checked, as Simplify copies that tail
  // unchanged. Without "://" a relative path passes, because Simplify copies it as it stands too.
  const std::string_view head = address.substr(0, std::min(address.find_first_of(";?#"), address.size()));
  const std::size_t sep = head.find("://");
  if (sep == std::string_view::npos) return head.empty() || head[0] != '/' || IsSimplePath(head);
  // SchemeLength also gives 0 when there is no scheme, so sep == 0 is refused first; the scheme
  // must then end exactly at "://".
  if (sep == 0 || SchemeLength(head) != sep) return false;
  for (const char c : head.substr(0, sep)) {
    if (c >= 'A' && c <= 'Z') return false;
  }
  const std::string_view rest = head.substr(sep + 3);
  const std::size_t slash = std::min(rest.find('/'), rest.size());
  const std::string_view authority = rest.substr(0, slash);
  // A trailing '.', upper case, a port, user info or brackets are all things Simplify may rewrite,
  // so any of them sends the address through the full simplification.
  if (authority.empty() || authority.back() == '.') return false;
  for (const char c : authority) {
    if ((c >= 'A' && c <= 'Z') || c == ':' || c == '@' || c == '[' || c == ']') return false;
  }
  const std::string_view path = rest.substr(slash);
  return path.empty() || IsSimplePath(path);
}

std::string_view DefaultPort(std::string_view scheme) {
  if (scheme == "http") return "80";
  if (scheme == "https") return "443";
  if (scheme == "ftp") return "21";
  if (scheme == "gopher") return "70";
  return {};
}

}  // namespace

bool IsAbsolute(std::string_view address) { return SchemeLength(address) > 0; }

std::string Resolve(std::string_view reference, std::string_view base) {
  const std::string refText = Clean(reference);
  const std::string baseText = Clean(base);
  const Components r = Split(refText);
  Components b = Split(baseText);
  Components t;
  if (r.scheme) {
    t = r;
    t.path = RemoveDotSegments(r.path);
  } else {
    if (r.authority) {
      t.authority = r.authority;
      t.path = RemoveDotSegments(r.path);
      t.query = r.query;
    } else {
      if (r.path.empty()) {
        t.path = b.path;
        t.query = r.query ? r.query : b.query;
      } else {
        if (r.path[0] == '/') {
          t.path = RemoveDotSegments(r.path);
        } else {
          t.path = RemoveDotSegments(MergePaths(b, r.path));
        }
        t.query = r.query;
      }
      t.authority = b.authority;
    }
    t.scheme = b.scheme;
  }
  // The fragment always comes from the reference, so a fragment in the base never carries over.
  t.fragment = r.fragment;
  return Join(t);
}

std::string Parse(std::string_view address, std::string_view related, int parts) {
  std::string_view a = address;
  while (!a.empty() && IsBlank(static_cast<unsigned char>(a.front()))) a.remove_prefix(1);
  if (StartsWithNoCase(a, "URL:")) a.remove_prefix(4);
  const std::string full = related.empty() ? Clean(a) : Resolve(a, related);
  Components c = Split(full);
  // Not `= "/"`: GCC 12 warns, wrongly, of overlapping copies there.
  if (c.authority && c.path.empty()) c.path.push_back('/');
  const bool punct = (parts & kPunctuation) != 0;
  std::string out;
  if ((parts & kAccess) && c.scheme) {
    out += *c.scheme;
    if (punct) out += ':';
  }
  if ((parts & kHost) && c.authority) {
    if (punct) out += "//";
    out += *c.authority;
  }
  if (parts & kPath) {
    std::string_view p = c.path;
    if (!punct && !p.empty() && p[0] == '/') p.remove_prefix(1);
    out.append(p);
    if (c.query) {
      out += '?';
      out += *c.query;
    }
  }
  if ((parts & kAnchor) && c.fragment) {
    if (punct) out += '#';
    out += *c.fragment;
  }
  return out;
}

std::string Simplify(std::string_view address) {
  if (AlreadySimple(address)) return std::string(address);
  const std::size_t stop = std::min(address.find_first_of(";?#"), address.size());
  std::string_view head = address.substr(0, stop);
  const std::string_view tail = address.substr(stop);
  std::string out;
  std::string_view path = head;
  const std::size_t sep = head.find("://");
  if (sep != std::string_view::npos && SchemeLength(head) == sep) {
    const std::string scheme = ToLowerAscii(head.substr(0, sep));
    std::string_view rest = head.substr(sep + 3);
    const std::size_t slash = std::min(rest.find('/'), rest.size());
    std::string_view authority = rest.substr(0, slash);
    path = rest.substr(slash);
    std::string userInfo;
    // User info runs to the last '@' and is kept as written, without lower-casing.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      userInfo = std::string(authority.substr(0, at + 1));
      authority.remove_prefix(at + 1);
    }
    std::string_view host = authority, port;
    // An IPv6 literal holds colons of its own; its port follows the bracket.
    const std::size_t bracket = authority.rfind(']');
    const std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    std::string lowerHost = ToLowerAscii(host);
    if (!lowerHost.empty() && lowerHost.back() == '.') lowerHost.pop_back();
    out.append(scheme).append("://").append(userInfo).append(lowerHost);
    if (!port.empty() && port != DefaultPort(scheme)) {
      out += ':';
      out.append(port);
    }
    if (path.empty()) {
      out.append(tail);
      return out;
    }
  }
  if (!path.empty() && path[0] == '/') {
    out += SimplifyPath(path);
  } else {
    out.append(path);
  }
  out.append(tail);
  return out;
}

std::string Escape(std::string_view address) {
  return PercentEncode(address, [](unsigned char c) { return !MustEscape(c); });
}

// A "%XX" with two hex digits is decoded unless it gives NUL, '%' or a reserved byte. Keeping
// "%25" stops a second pass from decoding what the first produced: "%2541" stays as written
// instead of becoming "%41" and then "A". Example: "a%41%2F" gives "aA%2F".
std::string UnescapeRequest(std::string_view address) {
  std::string out;
  out.reserve(address.size());
  for (std::size_t i = 0; i < address.size(); ++i) {
    // The test i + 2 < size makes sure both digits are present; a cut-off "%4" at the end is
    // copied as it stands.
    if (address[i] == '%' && i + 2 < address.size()) {
      const int hi = AsciiHexValue(static_cast<unsigned char>(address[i + 1]));
      const int lo = AsciiHexValue(static_cast<unsigned char>(address[i + 2]));
      if (hi >= 0 && lo >= 0) {
        const auto byte = static_cast<unsigned char>(hi * 16 + lo);
        if (byte != 0 && byte != '%' && !IsReserved(byte)) {
          out += static_cast<char>(byte);
          i += 2;
          continue;
        }
      }
    }
    out += address[i];
  }
  return out;
}

}  // namespace quon::url

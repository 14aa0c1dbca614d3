/*
 * Reads the text of a request from a viewer or a handheld query form into a ParsedRequest.
 * QhttpHeaderReader feeds bytes through QhttpLineSplitter and collects lines until an empty one.
 * parseQhttpRequest then echoes each line to the console text, reads the GET line and the headers,
 * falls back to the query form when no viewer version came, corrects old viewers' colour mask, and
 * unescapes and simplifies the address. MoveInto hands the result to a ServerRequest, and
 * Server_proxyCredentials splits proxy credentials into a name and a password.
 */
#include "converter/server/QhttpRequest.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "converter/server/ServerClock.h"
#include "converter/web/Url.h"
#include "platform/text/AsciiCase.h"

namespace quon {
namespace {

constexpr std::string_view kDepthPrefix = "Pragma: x-depth=";
constexpr std::string_view kAuthorizationPrefix = "Authorization: Basic";
constexpr std::string_view kProxyAuthorizationPrefix = "Proxy-Authorization:";
constexpr std::string_view kIfModifiedSincePrefix = "If-Modified-Since";
// 18 is the length of the prefix plus one byte for the ':' or space after it.
constexpr std::size_t kIfModifiedSinceNumberAt = 18;
constexpr std::string_view kDevicePrefix = "Pragma: device-ID=";
// The device prefix is 18 bytes long, so at least 3 bytes of id are needed.
constexpr std::size_t kDeviceLineMinimum = 21;
constexpr std::string_view kViewerPrefix = "User-Agent: Velmora Viewer/";
// The viewer prefix is 27 bytes long, so at least 2 bytes of version must follow.
constexpr std::size_t kViewerLineMinimum = 29;
constexpr double kFirstViewerWithoutComplementedMask = 5.2;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view SkipSpaces(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}

// A decimal integer as atoi reads it (leading white space, a sign, digits up
// to the first other byte), clamped to 32 bits instead of overflowing.
std::int32_t ParseInt(std::string_view s) {
  s = SkipSpaces(s);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  std::int64_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) {
      // On overflow the value stops at 2147483647, or at 2147483648 before negation, so
      // "3000000000" gives the 32-bit maximum and "-3000000000" the minimum.
      value = std::numeric_limits<std::int32_t>::max() + std::int64_t{1};
      if (!negative) value = std::numeric_limits<std::int32_t>::max();
      break;
    }
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

// A decimal fraction as atof reads it, but never after the locale: "5.2"
// stays 5.2 under a comma locale. Anything unreadable or not finite is 0.
double ParseVersion(std::string_view s) {
  s = SkipSpaces(s);
  // from_chars takes no '+', so it is skipped here; only a leading number is read, so "5.2 (beta)"
  // gives 5.2, and fixed format reads no exponent.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double value = 0.0;
  const auto result = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
  if (result.ec != std::errc() || !std::isfinite(value)) return 0.0;
  return value;
}

void Print(std::string& console, const char* format, auto... args) {
  // Measures the text first, grows the console by that length plus one for snprintf's terminator,
  // writes in place, then drops the terminator; an error or empty text appends nothing.
  const int length = std::snprintf(nullptr, 0, format, args...);
  if (length <= 0) return;
  const std::size_t at = console.size();
  console.resize(at + static_cast<std::size_t>(length) + 1);
  std::snprintf(console.data() + at, static_cast<std::size_t>(length) + 1, format, args...);
  console.pop_back();
}

// A viewer's credentials text: a line feed in its last or last but one place
// ends it (a split line can leave one there). Any other control byte would
// start a new header line upstream, so such credentials are dropped.
bool CleanCredentials(std::string& text) {
  const std::size_t length = text.size();
  // After the first cut, index length - 2 is still in range, so a text ending in "\n\n" loses both
  // bytes.
  if (length > 2) {
    if (text[length - 1] == '\n') text.resize(length - 1);
    if (text[length - 2] == '\n') text.resize(length - 2);
  }
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s, std::string_view blanks) {
  while (!s.empty() && blanks.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  while (!s.empty() && blanks.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

std::string_view TrimBlanks(std::string_view s) { return Trim(s, " \t"); }

// Browsers send these; the server's own clients never do. A web page must not
// drive the server (it could read local files through the query form, or any
// address with DNS rebinding). `line` is the whole line, however long.
bool ComesFromWebPage(std::string_view line, std::uint16_t serverPort) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  // A stray CR or LF before the name does not hide it.
  const std::string_view name = Trim(line.substr(0, colon), " \t\r\n");
  if (EqualsNoCase(name, "Origin") || EqualsNoCase(name, "Referer")) return true;
  if (StartsWithNoCase(name, "Sec-Fetch-")) return true;
  if (!EqualsNoCase(name, "Host")) return false;
  const std::string host = ToLowerAscii(TrimBlanks(line.substr(colon + 1)));
  const std::string port = std::to_string(serverPort);
  // Host may only be the loopback name or address, bare or with the server's own port: with port
  // 8080, "LocalHost:8080" passes, while "localhost:80" or any other host marks the request as
  // coming from a web page.
  for (const std::string_view allowed : {"localhost", "127.0.0.1"}) {
    if (host == allowed) return false;
    const std::string_view h = host;
    if (h.starts_with(allowed) && h.substr(allowed.size()) == ":" + port) return false;
  }
  return true;
}

// Splits at spaces only and collapses runs of them; tabs stay inside words.
std::vector<std::string_view> SplitAtBlanks(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    const std::size_t end = std::min(line.find(' ', i), line.size());
    words.push_back(line.substr(i, end - i));
    i = end;
  }
  return words;
}

void ParseRequestLine(std::string_view line, ParsedRequest& r) {
  const auto words = SplitAtBlanks(line);
  if (words.empty() || words[0] != "GET") return;
  r.console += "receiving GET request\n";
  // The address is taken only from "GET target version", three words or more; a bare "GET /"
  // leaves it empty.
  if (words.size() >= 3) r.address = std::string(words[1]);
  Print(r.console, "URL: %s\n", r.address.c_str());
}

void ParseHeaderLine(std::string_view whole, std::int64_t now, std::uint16_t serverPort, ParsedRequest& r) {
  // The web-page check sees the whole line, while every other field reads only its held part.
  if (ComesFromWebPage(whole, serverPort)) r.fromWebPage = true;
  const std::string_view text = HeldPart(whole);
  if (text.starts_with(kDepthPrefix)) {
    r.colourDepthMask = ParseInt(text.substr(kDepthPrefix.size()));
    r.console += "accepted color depth: ";
  } else if (text.starts_with(kAuthorizationPrefix)) {
    // The prefix itself holds "Basic", so the find succeeds and the kept text starts with that
    // scheme word.
    std::string credentials(text.substr(text.find("Basic")));
    if (CleanCredentials(credentials)) {
      r.serverCredentials = std::move(credentials);
      Print(r.console, "received WWW-Authorisation credentials: %s\n", r.serverCredentials.c_str());
    }
  } else if (text.starts_with(kProxyAuthorizationPrefix) && text.find("Basic") != std::string_view::npos) {
    std::string credentials(text.substr(text.find("Basic")));
    if (CleanCredentials(credentials)) {
      r.proxyCredentials = std::move(credentials);
      Print(r.console, "received proxy authorisation credentials: %s\n", r.proxyCredentials.c_str());
    }
  } else if (text.starts_with(kIfModifiedSincePrefix) && text.size() > kIfModifiedSinceNumberAt) {
    // The number is an age in seconds: at now 1000000, "If-Modified-Since: 3600" sets
    // ifModifiedSince to 996400, and ParseInt skips the leading space.
    r.ifModifiedSinceAge = ParseInt(text.substr(kIfModifiedSinceNumberAt));
    r.ifModifiedSince = now - r.ifModifiedSinceAge;
    Print(r.console, "last modified: %s\n", UtcTimeText(r.ifModifiedSince).c_str());
  }
  // The device and viewer lines are tested apart from the chain above, so a line can set them
  // along with one of its fields.
  if (text.starts_with(kDevicePrefix) && text.size() >= kDeviceLineMinimum) {
    r.deviceId = std::string(text.substr(kDevicePrefix.size()));
  }
  if (text.starts_with(kViewerPrefix) && text.size() >= kViewerLineMinimum) {
    // A viewer line switches the record's line end to "\n\r" for the answer.
    r.lineEnd = "\n\r";
    r.viewerVersion = ParseVersion(text.substr(kViewerPrefix.size()));
    Print(r.console, "Viewer version: %s\n", FormatVersion(r.viewerVersion).c_str());
  }
}

// The handheld query form: /?IM=<age>?CD=<mask>?SN=<device>?UA=<version>?URL=<address>
void ParseQueryForm(std::int64_t now, ParsedRequest& r) {
  const std::string whole = r.address;
  const std::size_t urlAt = whole.find("URL=");
  std::string_view rest = whole;
  if (rest.starts_with('/')) rest.remove_prefix(1);
  // Each pass reads the text up to the next '?'; any piece may set any field, and the loop stops
  // at the first piece holding URL= or when no '?' is left.
  while (true) {
    const std::size_t mark = rest.find('?');
    const std::string_view piece = rest.substr(0, mark);
    const auto value = [&](std::string_view key) -> std::optional<std::string_view> {
      const std::size_t at = piece.find(key);
      // A key counts only with at least one byte after it in the piece, so a bare "CD=" leaves the
      // mask as it is.
      if (at == std::string_view::npos || piece.size() - at <= 3) return std::nullopt;
      return piece.substr(at + key.size());
    };
    if (const auto age = value("IM=")) {
      r.ifModifiedSince = now - ParseInt(*age);
      Print(r.console, "last modified PalmVII: %s\n", UtcTimeText(r.ifModifiedSince).c_str());
    }
    if (const auto mask = value("CD=")) {
      r.colourDepthMask = ParseInt(*mask);
      Print(r.console, "PalmVII color depth is %i\n", r.colourDepthMask);
    }
    if (const auto device = value("SN=")) {
      r.deviceId = std::string(*device);
      Print(r.console, "PalmVII device ID is %s\n", r.deviceId.c_str());
    }
    if (const auto version = value("UA=")) {
      r.viewerVersion = ParseVersion(*version);
      Print(r.console, "PalmVII Viewer version: %s\n", FormatVersion(r.viewerVersion).c_str());
    }
    if (piece.find("URL=") != std::string_view::npos && whole.size() - urlAt > 4) {
      r.address = whole.substr(urlAt + 4);
      if (r.address == "+") r.address.clear();
      Print(r.console, "Received request from PalmVII with Url: %s\n", r.address.c_str());
      return;
    }
    if (mark == std::string_view::npos) return;
    rest.remove_prefix(mark + 1);
  }
}

}  // namespace

bool QhttpLineSplitter::Push(char byte) {
  if (complete_) {
    line_.clear();
    complete_ = false;
  }
  line_.push_back(byte);
  const std::size_t n = line_.size();
  // Either "\r\n" or "\n\r" ends a line and both bytes are removed; the first byte pushed after a
  // complete line starts a new one.
  if (n >= 2 && ((line_[n - 2] == '\r' && line_[n - 1] == '\n') || (line_[n - 2] == '\n' && line_[n - 1] == '\r'))) {
    line_.resize(n - 2);
    complete_ = true;
  }
  return complete_;
}

std::string_view HeldPart(std::string_view line) {
  constexpr std::size_t kHeld = kQhttpLineBufferSize - 1;
  if (line.size() < kHeld) return line;
  line = line.substr(0, kHeld);
  // When the byte second from the end of the held part is a CR or LF, the last two bytes are
  // dropped as well.
  if (line[kHeld - 2] == '\r' || line[kHeld - 2] == '\n') line.remove_suffix(2);
  return line;
}

QhttpHeaderReader::State QhttpHeaderReader::Feed(std::string_view bytes) {
  for (const char byte : bytes) {
    if (state_ != State::kMore) break;
    // Every byte counts toward kMaxHeaderBytes, line ends included; once the state leaves kMore,
    // later calls change nothing, and bytes after the empty line are not consumed.
    if (++total_ > kMaxHeaderBytes) {
      state_ = State::kTooLong;
      break;
    }
    if (!splitter_.Push(byte)) continue;
    if (splitter_.Line().empty()) {
      state_ = State::kComplete;
    } else {
      lines_.push_back(splitter_.Line());
    }
  }
  return state_;
}

// console, fromWebPage, nulInAddress and ifModifiedSinceAge stay here; the strings moved out are
// left valid but unspecified.
void ParsedRequest::MoveInto(ServerRequest& request) {
  request.address = std::move(address);
  request.colourDepthMask = colourDepthMask;
  request.viewerVersion = viewerVersion;
  request.lineEnd = std::move(lineEnd);
  request.ifModifiedSince = ifModifiedSince;
  request.deviceId = std::move(deviceId);
  request.serverCredentials = std::move(serverCredentials);
  request.proxyCredentials = std::move(proxyCredentials);
  request.queryForm = queryForm;
}

ParsedRequest parseQhttpRequest(std::span<const std::string> lines, std::int64_t now, std::uint16_t serverPort) {
  ParsedRequest r;
  for (const std::string& line : lines) {
    r.console += HeldPart(line);
    r.console += '\n';
  }
  // The GET line is read from its held part, while the header lines go to ParseHeaderLine whole.
  if (!lines.empty()) ParseRequestLine(HeldPart(lines[0]), r);
  for (std::size_t i = 1; i < lines.size(); ++i) ParseHeaderLine(lines[i], now, serverPort, r);
  if (r.deviceId.empty()) r.deviceId = "ID_empty";

  // No viewer version (0.0) together with an address means a query-form client; its query is
  // parsed only when it holds URL=.
  if (r.viewerVersion == 0.0 && !r.address.empty()) {
    r.queryForm = true;
    if (r.address.find("URL=") != std::string::npos) ParseQueryForm(now, r);
  }
  // Viewers before 5.2 send the 16-bit complement of their mask.
  if (r.viewerVersion < kFirstViewerWithoutComplementedMask && (r.colourDepthMask & 0x200) != 0) {
    // For example, 0xFF75 from an old viewer becomes 0x008A, which DepthListText lists as 2, 4 and
    // 8.
    r.colourDepthMask ^= 0xFFFF;
  }
  r.console += DepthListText(r.colourDepthMask);

  // Checked before unescaping, on the raw text of the address.
  if (r.address.find("%00") != std::string::npos) r.nulInAddress = true;
  if (!r.address.empty()) r.address = url::Simplify(url::UnescapeRequest(r.address));
  return r;
}

std::string DepthListText(std::int32_t mask) {
  std::string text;
  for (const int depth : {1, 2, 4, 8, 16}) {
    // A depth counts when bit depth-1 is set and the mask is at least that depth; mask 1 lists " 1
    // ", and a negative mask lists nothing.
    if (depth <= mask && (mask & (1 << (depth - 1))) != 0) {
      text += ' ';
      text += std::to_string(depth);
      text += ' ';
    }
  }
  text += '\n';
  return text;
}

std::string FormatVersion(double version) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, version, std::chars_format::fixed, 2);
  // A version too long for 64 bytes gives "0.00"; 5.2 prints as "5.20".
  if (result.ec != std::errc()) return "0.00";
  return std::string(text, result.ptr);
}

std::string DecodeBase64Leniently(std::string_view text, std::size_t limit) {
  const auto sextet = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const int v = sextet(c);
    // Decoding stops at the first byte outside the alphabet, padding '=' included.
    if (v < 0) break;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      for (const int shift : {16, 8, 0}) out += static_cast<char>((bits >> shift) & 0xFF);
      bits = 0;
      count = 0;
    }
    // The limit is tested after each input byte, so a full group can pass it by up to two bytes;
    // the resize below trims them.
    if (out.size() >= limit) break;
  }
  // Leftover sextets give partial bytes: "YWI" leaves three, or 18 bits, and yields "ab"; a single
  // leftover sextet is dropped.
  if (count == 2) out += static_cast<char>((bits >> 4) & 0xFF);
  if (count == 3) {
    out += static_cast<char>((bits >> 10) & 0xFF);
    out += static_cast<char>((bits >> 2) & 0xFF);
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}

ProxyUser Server_proxyCredentials(std::string_view credentials) {
  constexpr std::size_t kFieldBytes = 100;
  const auto words = SplitAtBlanks(credentials);
  ProxyUser user;
  // words[0] is the scheme word and words[1] the encoded text; with fewer words the name and
  // password stay empty.
  if (words.size() < 2) return user;
  std::string decoded = DecodeBase64Leniently(words[1], kFieldBytes);
  // Spaces become '_' and ':' becomes a space, so the split below parts the name from the
  // password; '_' in the name then turns back into a space, so "a b:pw" gives name "a b" and
  // password "pw".
  for (char& c : decoded) {
    if (c == ' ') c = '_';
    else if (c == ':') c = ' ';
  }
  const auto parts = SplitAtBlanks(decoded);
  if (!parts.empty()) user.name = std::string(parts[0]);
  if (parts.size() >= 2) user.password = std::string(parts[1]);
  for (char& c : user.name) {
    if (c == '_') c = ' ';
  }
  return user;
}

}  // namespace quon

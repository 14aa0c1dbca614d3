#pragma once
// The QHTTP request as a handheld viewer, or the converter's own client
// speaking as one, sends it: the split into lines and the parse of those
// lines into a request record's fields. Pure code; the socket side lives in
// the request thread.
//
//   GET <address> HTTP/1.1            every line ends in "\n\r" or "\r\n"
//   User-Agent: Velmora Viewer/5.2    answers then end their lines in "\n\r"
//   Pragma: x-depth=137               colour-depth mask
//   Pragma: device-ID=<id>
//   [Authorization: Basic <base64>]   passed on to the origin server
//   [Proxy-Authorization: Basic <base64>]
//   [If-Modified-Since <age in seconds>]
//   <empty line>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converter/server/ServerRequest.h"

namespace quon {

// The request thread's line buffer: a line keeps at most one byte less.
inline constexpr std::size_t kQhttpLineBufferSize = 5000;

// Cuts received bytes into whole lines. A line ends with CR LF or LF CR
// (dropped), wherever that falls: however long a line is, no part of it
// ever makes a line of its own (an empty one would end the header early).
class QhttpLineSplitter {
 public:
  // Takes one byte; true when it completed a line (see Line()).
  bool Push(char byte);
  // The completed line; the next Push starts a new one.
  const std::string& Line() const { return line_; }

 private:
  std::string line_;
  bool complete_ = false;
};

// What the line buffer keeps of a whole line for its fields: at most 4999
// bytes; when that cut leaves a CR or LF in its last but one place, the
// line ends before it. The rest of the line is dropped (a long address is
// cut as the viewers know it), but a browser's header is recognised on the
// whole line.
std::string_view HeldPart(std::string_view line);

// Collects a request header from the bytes as they arrive, up to its empty
// line, as whole lines (the request line first).
class QhttpHeaderReader {
 public:
  enum class State { kMore, kComplete, kTooLong };

  // Takes received bytes. kComplete once the empty line has come (bytes
  // after it are ignored); kTooLong when the header passes kMaxHeaderBytes
  // before it ends: such a request is never answered.
  State Feed(std::string_view bytes);
  State GetState() const { return state_; }
  std::vector<std::string>& Lines() { return lines_; }

  static constexpr std::size_t kMaxHeaderBytes = 256 * 1024;

 private:
  QhttpLineSplitter splitter_;
  std::vector<std::string> lines_;
  std::size_t total_ = 0;
  State state_ = State::kMore;
};

struct ParsedRequest {
  // After the query form, unescaping and simplifying; empty when the request
  // named none (the bookmark page).
  std::string address;
  std::int32_t colourDepthMask = 2;
  double viewerVersion = 0.0;
  std::string lineEnd = "\r\n";
  std::int64_t ifModifiedSince = 0;
  // The number the If-Modified-Since line carried (0 without one).
  std::int32_t ifModifiedSinceAge = 0;
  std::string deviceId = "ID_empty";
  std::string serverCredentials;
  std::string proxyCredentials;
  bool queryForm = false;
  // The request came from a web page (a header line Origin, Referer,
  // Sec-Fetch-* or a foreign Host, judged on the whole line): it is refused.
  bool fromWebPage = false;
  // The address held "%00": refused.
  bool nulInAddress = false;
  // What the request thread prints about the request.
  std::string console;

  // Moves the fields into a record fresh from the listener.
  void MoveInto(ServerRequest& request);
};

// Parses the whole header lines (the request line first, the empty line
// left out; each line's fields come from its HeldPart) at wall-clock time `now` (seconds since 1970), for a server listening
// on `serverPort` (a Host line may name it with a local host).
ParsedRequest parseQhttpRequest(std::span<const std::string> lines, std::int64_t now, std::uint16_t serverPort);

// " 1  4  8 " for mask 137: each of the depths 1, 2, 4, 8 and 16 the mask
// accepts, then a line feed.
std::string DepthListText(std::int32_t mask);

// "%.2f" whatever the locale.
std::string FormatVersion(double version);

// The user name and password of "Basic <base64 of user:password>"
// credentials, decoded leniently (see the .cpp): blanks of the name survive,
// blanks of the password arrive as '_'.
struct ProxyUser {
  std::string name;
  std::string password;
};
ProxyUser Server_proxyCredentials(std::string_view credentials);

// Base64 as old clients send it: leading blanks and tabs skipped, ends at
// the first byte outside the alphabet ('=' included), a final group of 2 or
// 3 characters gives 1 or 2 bytes; at most `limit` bytes.
std::string DecodeBase64Leniently(std::string_view text, std::size_t limit);

}  // namespace quon

/*
 * Speaks a line-based HTTP-style GET protocol over one TCP socket per request, and starts or stops
 * the built-in server the client talks to when no publisher is used. A request moves through its
 * state field: Send formats the request, resolves, connects and writes it (Sent); ReadHeaders
 * reads lines up to a blank one and maps the status (HeadersRead); ReadBody reads exactly
 * Content-Length bytes and closes the socket. Run chains the three in that order. Every wait polls
 * in 50 ms ticks that look at the process-wide cancel flag, with time-outs taken from the
 * request's own fields.
 */
#include "converter/channels/QhttpClient.h"

#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "converter/channels/QhttpUrl.h"
#include "converter/server/Server.h"
#include "platform/log/Log.h"
#include "platform/net/Tcp.h"

namespace quon {
namespace {

// Client-wide settings, read and written from any thread; Startup and Shutdown keep the first two
// in step with the built-in server.
std::atomic<bool> clientStarted{false};
std::atomic<bool> clientUsesPublisher{false};
std::atomic<std::uint16_t> builtInPortSetting{kBuiltInServerPort};
// Where the built-in server that this client started listens; 0 when none.
std::atomic<std::uint16_t> builtInPortInUse{0};

// Poll tick: a Stop is noticed within about this many milliseconds during any connect, send or
// receive.
constexpr int kTickMs = 50;
// This protocol's line end is LF then CR, the reverse of the usual CRLF.
constexpr char kLineEnd[] = "\n\r";

// The format attribute lets the compiler check the printf-style arguments against the format.
void Verbose(const QHTTPRequest& request, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Verbose(const QHTTPRequest& request, const char* format, ...) {
  if (!request.verbose) return;
  va_list args;
  va_start(args, format);
  log::ConsoleV(format, args);
  va_end(args);
}

// Room for 4 output bytes per started group of 3 input bytes, plus the NUL that EVP_EncodeBlock
// writes; the string is then cut to the returned length. Example: "ab:cd" (5 bytes) gets 4 * 7 / 3
// = 8, plus 1, bytes, and n is 8.
std::string Base64(std::string_view text) {
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The n-th (from 0) blank-separated token of a line.
std::string_view Token(std::string_view line, int n) {
  // Runs of blanks count as one separator. Example: "HTTP/1.1  200 OK" with n = 1 gives "200";
  // asking past the last token gives an empty view.
  std::size_t pos = 0;
  for (int i = 0;; ++i) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) return {};
    const std::size_t end = std::min(line.find(' ', pos), line.size());
    if (i == n) return line.substr(pos, end - pos);
    pos = end;
  }
}

// Empty gives nullopt; text that is not a number reads as 0, and a value past the long long range
// reads as that range's limit.
std::optional<long long> Decimal(std::string_view token) {
  if (token.empty()) return std::nullopt;
  const std::string text(token);
  errno = 0;
  return std::strtoll(text.c_str(), nullptr, 10);
}

// The first table entry whose type prefixes the header's type wins, so a suffix such as
// ";charset=x" still matches; any other type is kQhttpKindOther.
int KindOfType(std::string_view type) {
  struct Prefix {
    std::string_view type;
    int kind;
  };
  static constexpr Prefix kTypes[] = {
      {"text/x-qhtml", kQhttpKindHypertext},    {"image/x-qif", kQhttpKindImage},
      {"text/x-qwebarch", kQhttpKindWebArchive}, {"text/x-qimagemap", kQhttpKindImageMap},
      {"video/x-qvf", kQhttpKindVideo},
  };
  for (const auto& p : kTypes) {
    if (type.starts_with(p.type)) return p.kind;
  }
  return kQhttpKindOther;
}

// Takes the text after the first '='; when a second '=' follows, only the part up to it, else the
// rest with the line's own end bytes appended. Example: "realm=news" gives "news" plus the line
// end; "a=b=c" gives "b". No '=' gives nullopt.
std::optional<std::string> Challenge(std::string_view line, std::string_view lineEnd) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(equals + 1);
  const std::size_t next = rest.find('=');
  if (next != std::string_view::npos) return std::string(rest.substr(0, next));
  return std::string(rest).append(lineEnd);
}

// A connect that gives up after the time-out or on Stop.
net::ConnectResult Connect(const sockaddr_in& address, int timeoutMs, net::UniqueFd& socket) {
  // The tick makes the connect look at the cancel flag between waits.
  return net::ConnectWithin(address, std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(kTickMs),
                            [] { return QHTTPClient_Cancelled() != 0; }, socket);
}

// Waits until the socket is readable, in ticks that look at the cancel flag.
// False on cancel, idle time-out or a poll error.
bool WaitReadable(const QHTTPRequest& request) {
  // The idle deadline starts at each call, so every wait for more bytes gets the full idle time
  // again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(request.idleTimeoutMs);
  for (;;) {
    if (QHTTPClient_Cancelled()) return false;
    pollfd p{request.socket.Get(), POLLIN, 0};
    // Short poll ticks instead of one long poll, so a cancel ends the wait within one tick; EINTR
    // just polls again.
    const int ready = ::poll(&p, 1, kTickMs);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

// Receives more header bytes into request.received. False on cancel,
// time-out, error or a closed connection.
bool ReceiveMore(QHTTPRequest& request) {
  for (;;) {
    if (!WaitReadable(request)) return false;
    // The receive does not block: poll has reported the socket readable, and EAGAIN or EINTR loops
    // back to waiting. Zero bytes means the peer closed before the headers ended.
    std::uint8_t buffer[4096];
    const ssize_t got = ::recv(request.socket.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      request.received.insert(request.received.end(), buffer, buffer + got);
      return true;
    }
    if (got == 0) return false;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
  }
}

bool SendAll(QHTTPRequest& request, std::string_view bytes) {
  std::size_t sent = 0;
  // One deadline for the whole send, so a peer that stops reading ends it after the idle time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(request.idleTimeoutMs);
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the process.
    const ssize_t n = ::send(request.socket.Get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    if (QHTTPClient_Cancelled() || std::chrono::steady_clock::now() >= deadline) return false;
    pollfd p{request.socket.Get(), POLLOUT, 0};
    ::poll(&p, 1, kTickMs);
  }
  return true;
}

// Dropping the buffered bytes too keeps leftovers of one answer out of the next answer's parse.
void CloseSocket(QHTTPRequest& request) {
  request.socket.Reset();
  request.received.clear();
}

}  // namespace

// Replaces every field with its default.
int QHTTPRequest_Init(QHTTPRequest& request) {
  request = QHTTPRequest{};
  return 0;
}

// A null host returns 1 and leaves the earlier server in place; the port is cut to 16 bits.
int QHTTPRequest_SetServer(QHTTPRequest& request, const char* host, int port) {
  if (host == nullptr) return 1;
  request.host = host;
  request.port = static_cast<std::uint16_t>(port);
  return 0;
}

int QHTTPRequest_SetDeviceID(QHTTPRequest& request, const char* id) {
  if (id == nullptr) return 1;
  request.deviceId = id;
  return 0;
}

int QHTTPRequest_SetDepth(QHTTPRequest& request, int mask) {
  request.depth = mask;
  return 0;
}

int QHTTPRequest_GetKind(const QHTTPRequest& request) { return request.contentKind; }

std::span<const std::uint8_t> QHTTPRequest_GetBody(const QHTTPRequest& request) {
  if (request.sharedBody) return *request.sharedBody;
  return request.body;
}

// The request line alone is checked against kQhttpMaxRequestLine, before its line end is added;
// headers are not limited. The text ends with an empty line, so the request ends in two line ends.
std::optional<std::string> QHTTPRequest_Format(const QHTTPRequest& request, std::string_view url,
                                               int ifModifiedSince) {
  std::string text = "GET " + QHTTPClient_EncodeControlBytes(url) + " HTTP/1.1";
  if (text.size() > kQhttpMaxRequestLine) return std::nullopt;
  text += kLineEnd;
  // The version never goes through printf: a desktop locale would write "5,2".
  char version[32];
  // Fixed notation with one decimal: a version of 5.2 is written as "5.2".
  const auto written = std::to_chars(version, version + sizeof version, request.version, std::chars_format::fixed, 1);
  text.append("User-Agent: Velmora Viewer/").append(version, written.ptr).append(kLineEnd);
  text.append("Pragma: x-depth=").append(std::to_string(request.depth)).append(kLineEnd);
  text.append("Pragma: device-ID=").append(request.deviceId ? *request.deviceId : "APIunknown_").append(kLineEnd);
  // A credentials pair adds a header only when both user and password are set; with two pairs set,
  // two Proxy-Authorization headers go out.
  const auto credentials = [&](const std::optional<std::string>& user, const std::optional<std::string>& password) {
    if (user && password) {
      text.append("Proxy-Authorization: Basic ").append(Base64(*user + ":" + *password)).append(kLineEnd);
    }
  };
  credentials(request.firstUser, request.firstPassword);
  credentials(request.secondUser, request.secondPassword);
  // -1 means no condition.
  if (ifModifiedSince != -1) {
    text.append("If-Modified-Since ").append(std::to_string(ifModifiedSince)).append(kLineEnd);
  }
  text += kLineEnd;
  return text;
}

// The previous answer's status, length, body, challenges and socket are cleared first, so a failed
// send leaves state Idle and nothing of the old answer to read.
int QHTTPRequest_Send(QHTTPRequest& request, std::string_view url, int ifModifiedSince) {
  request.proxyChallenge.reset();
  request.serverChallenge.reset();
  request.body.clear();
  request.body.shrink_to_fit();
  request.sharedBody.reset();
  request.sharedBodyId = 0;
  request.contentLength = 0;
  request.status = 0;
  request.state = kQhttpIdle;
  CloseSocket(request);
  if (!request.host) return kQhttpNetworkError;
  const auto bytes = QHTTPRequest_Format(request, url, ifModifiedSince);
  if (!bytes) {
    Verbose(request, "request error\n");
    return kQhttpNetworkError;
  }
  sockaddr_in address{};
  if (!net::ResolveIPv4(*request.host, request.port, address)) return kQhttpNetworkError;
  // errno from the failed connect is logged before the socket is closed.
  if (Connect(address, request.connectTimeoutMs, request.socket) != net::ConnectResult::kConnected) {
    Verbose(request, "connect error %i\n", errno);
    CloseSocket(request);
    return kQhttpConnectFailed;
  }
  if (!SendAll(request, *bytes)) {
    Verbose(request, "Send Socket Error (1): %i\n", errno);
    CloseSocket(request);
    return kQhttpNetworkError;
  }
  // Only a fully written request reaches Sent, the state ReadHeaders requires.
  request.state = kQhttpSent;
  return kQhttpOk;
}

// Lines longer than kQhttpMaxHeaderLine are cut before parsing. Header names are matched with
// their exact case, as prefixes of the line.
void QHTTPRequest_ParseHeaderLine(QHTTPRequest& request, std::string_view line, std::string_view lineEnd,
                                  bool first) {
  if (line.size() > kQhttpMaxHeaderLine) line = line.substr(0, kQhttpMaxHeaderLine);
  if (first) {
    // The status is the second token of the first line: "HTTP/1.1 404 Not Found" gives 404; it is
    // clamped to the int range, and a missing token keeps the earlier status.
    if (const auto status = Decimal(Token(line, 1))) {
      request.status = static_cast<int>(std::clamp<long long>(*status, INT32_MIN, INT32_MAX));
    }
    return;
  }
  if (line.starts_with("Content-Length:")) {
    // A negative length reads as 0.
    if (const auto length = Decimal(Token(line, 1))) request.contentLength = std::max(0ll, *length);
  } else if (line.starts_with("Content-Type:")) {
    const std::string_view type = Token(line, 1);
    // An empty type token keeps the kind already set.
    if (!type.empty()) request.contentKind = KindOfType(type);
    Verbose(request, "type: %.*s\n", static_cast<int>(type.size()), type.data());
  } else if (line.starts_with("WWW-Authenticate:")) {
    if (auto c = Challenge(line, lineEnd)) {
      request.serverChallenge = std::move(c);
      Verbose(request, "%s\n", request.serverChallenge->c_str());
    }
  } else if (line.starts_with("Proxy-Authenticate:")) {
    if (auto c = Challenge(line, lineEnd)) {
      request.proxyChallenge = std::move(c);
      Verbose(request, "%s\n", request.proxyChallenge->c_str());
    }
  }
}

// 300 and 304 both read as not modified; every other status, 200, 500 and a missing 0 among them,
// reads as OK.
int QHTTPRequest_StatusResult(int status) {
  switch (status) {
    case 300:
    case 304: return kQhttpNotModified;
    case 401: return kQhttpServerAuth;
    case 404: return kQhttpNotFound;
    case 407: return kQhttpPublisherAuth;
    case 408: return kQhttpNotAllowed;
    default: return kQhttpOk;
  }
}

// Requires state Sent; the kind is reset first so the previous answer's type does not carry over
// when this answer has no Content-Type.
int QHTTPRequest_ReadHeaders(QHTTPRequest& request) {
  if (request.state != kQhttpSent) return kQhttpWrongState;
  request.contentKind = kQhttpKindOther;
  Verbose(request, "response: \n");
  // Lines end after their first CR. This protocol's answers end lines in
  // "\n\r"; an answer in "\r\n" is read too, its LF taken with the CR.
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    std::size_t cr = start;
    for (;;) {
      while (cr < request.received.size() && request.received[cr] != '\r') ++cr;
      // When the CR is the last byte received and no LF comes just before it, the next byte
      // decides whether it ends in "\r\n", so one more byte is awaited before the line is taken.
      const bool needPeek = cr < request.received.size() && (cr == start || request.received[cr - 1] != '\n') &&
                            cr + 1 == request.received.size();
      if (cr < request.received.size() && !needPeek) break;
      // More than kQhttpMaxHeaderBytes buffered without a full line, or a receive that fails, ends
      // the read as a network error.
      if (request.received.size() > kQhttpMaxHeaderBytes || !ReceiveMore(request)) {
        CloseSocket(request);
        return kQhttpNetworkError;
      }
    }
    // Trace: "HTTP/1.1 200 OK\n\r" gives a line ending in LF, which is stripped with end "\n\r"; a
    // later "\n\r" alone strips to an empty line, which ends the headers.
    std::string_view line(reinterpret_cast<const char*>(request.received.data()) + start, cr - start);
    std::size_t next = cr + 1;
    std::string_view lineEnd = "\r";
    if (line.ends_with('\n')) {
      line.remove_suffix(1);
      lineEnd = kLineEnd;
    } else if (next < request.received.size() && request.received[next] == '\n') {
      ++next;
      lineEnd = "\r\n";
    }
    // A stray LF at the start of a line is dropped.
    if (line.starts_with('\n')) line.remove_prefix(1);
    Verbose(request, "%.*s%.*s", static_cast<int>(line.size()), line.data(), static_cast<int>(lineEnd.size()),
            lineEnd.data());
    if (line.empty()) {
      // Bytes up to and including the blank line are dropped, so received keeps only body bytes
      // that came with the headers; ReadBody takes them from there.
      request.received.erase(request.received.begin(), request.received.begin() + static_cast<std::ptrdiff_t>(next));
      break;
    }
    QHTTPRequest_ParseHeaderLine(request, line, lineEnd, first);
    first = false;
    start = next;
  }
  // A mapped status such as not found closes the socket and returns its code without reaching
  // HeadersRead, so ReadBody then refuses.
  if (const int result = QHTTPRequest_StatusResult(request.status); result != kQhttpOk) {
    CloseSocket(request);
    return result;
  }
  request.state = kQhttpHeadersRead;
  return kQhttpOk;
}

// Requires HeadersRead and an open socket; the previous body and shared body are cleared first.
int QHTTPRequest_ReadBody(QHTTPRequest& request) {
  if (request.state != kQhttpHeadersRead || !request.socket.Valid()) return kQhttpWrongState;
  request.body.clear();
  request.sharedBody.reset();
  request.sharedBodyId = 0;
  const std::int64_t length = request.contentLength;
  // A length past maxContentLength, or an allocation that fails, reads as out of memory and closes
  // the socket.
  if (length > request.maxContentLength) {
    CloseSocket(request);
    return kQhttpOutOfMemory;
  }
  if (length > 0) {
    try {
      request.body.assign(static_cast<std::size_t>(length), 0);
    } catch (const std::bad_alloc&) {
      CloseSocket(request);
      return kQhttpOutOfMemory;
    }
  }
  // Body bytes that came with the headers are used first; bytes past Content-Length are dropped. A
  // length of 0 skips the loop and returns OK with an empty body.
  std::size_t got = std::min(request.received.size(), request.body.size());
  std::copy_n(request.received.begin(), got, request.body.begin());
  request.received.clear();
  // Any failure half-closes the write side, closes the socket and frees the partial body, so no
  // partial document is left to read.
  const auto fail = [&](int code) {
    ::shutdown(request.socket.Get(), SHUT_WR);
    CloseSocket(request);
    request.body.clear();
    request.body.shrink_to_fit();
    return code;
  };
  while (got < request.body.size()) {
    // The cancel flag is looked at before every wait, so a cancel ends the read within one tick.
    if (QHTTPClient_Cancelled()) return fail(kQhttpCancelled);
    if (!WaitReadable(request)) return fail(QHTTPClient_Cancelled() ? kQhttpCancelled : kQhttpNetworkError);
    const ssize_t n = ::recv(request.socket.Get(), request.body.data() + got, request.body.size() - got, MSG_DONTWAIT);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      Verbose(request, "request error\n");
      return fail(kQhttpNetworkError);
    }
  }
  Verbose(request, "received entity body of %lli bytes successfully\n", static_cast<long long>(length));
  // The document is complete; how the connection ends does not matter.
  ::shutdown(request.socket.Get(), SHUT_WR);
  CloseSocket(request);
  return kQhttpOk;
}

// Returns the first result that is not OK, else the body's result.
int QHTTPRequest_Run(QHTTPRequest& request, std::string_view url, int ifModifiedSince) {
  if (const int r = QHTTPRequest_Send(request, url, ifModifiedSince); r != kQhttpOk) return r;
  if (const int r = QHTTPRequest_ReadHeaders(request); r != kQhttpOk) return r;
  return QHTTPRequest_ReadBody(request);
}

// Resets the request to its defaults.
int QHTTPRequest_Free(QHTTPRequest& request) {
  request = QHTTPRequest{};
  request.host.reset();
  return 0;
}

// Takes effect at the next Startup that starts the built-in server.
void QHTTPClient_SetBuiltInServerPort(std::uint16_t port) { builtInPortSetting.store(port); }

std::uint16_t QHTTPClient_BuiltInServerPort() {
  // The port of a running built-in server wins; when none runs, the setting is used.
  const std::uint16_t inUse = builtInPortInUse.load();
  return inUse != 0 ? inUse : builtInPortSetting.load();
}

int QHTTPClient_Startup(bool usePublisher, const char* proxyHost, int proxyPort) {
  // Cleared before the started check, so even a repeated Startup, which returns 1, begins
  // uncancelled.
  QHTTPClient_SetCancel(0);
  if (clientStarted.load()) return 1;
  if (!usePublisher) {
    // Without a publisher the built-in server is started, forwarding through the proxy only when a
    // proxy host is given (port 0 otherwise); its actual port is kept for Probe.
    if (Server_start(proxyHost, proxyHost != nullptr ? proxyPort : 0, builtInPortSetting.load()) != 0) {
      return kQhttpConnectFailed;
    }
    builtInPortInUse.store(Server_port());
  }
  // Marked started only after the server started, so a failed start can be tried again.
  clientUsesPublisher.store(usePublisher);
  clientStarted.store(true);
  return 0;
}

// Returns 1 when not started; the server is stopped only when this client started it.
int QHTTPClient_Shutdown() {
  if (!clientStarted.load()) return 1;
  if (!clientUsesPublisher.load()) {
    Server_stop();
    // Back to 0, so BuiltInServerPort falls back to the setting.
    builtInPortInUse.store(0);
  }
  clientStarted.store(false);
  return 0;
}

// A null host probes the built-in server's host and its port in use or set; only the connect is
// tried, and 0 means it succeeded within timeoutMs.
int QHTTPClient_Probe(const char* host, int port, int timeoutMs) {
  sockaddr_in address{};
  const std::string name = host != nullptr ? host : kBuiltInServerHost;
  const auto p = host != nullptr ? static_cast<std::uint16_t>(port) : QHTTPClient_BuiltInServerPort();
  if (!net::ResolveIPv4(name, p, address)) return kQhttpNetworkError;
  net::UniqueFd socket;
  return Connect(address, timeoutMs, socket) == net::ConnectResult::kConnected ? 0 : kQhttpConnectFailed;
}

}  // namespace quon

#pragma once
// The QHTTP client: asks a QHTTP server (the built-in one on 127.0.0.1, port
// 23876 in the converter, or a configured publisher) for one address and
// receives the document already converted for the handheld, with its
// content kind. It speaks as a handheld viewer does: every request line
// ends in LF CR ("\n\r").
//
// One request record is used by one thread at a time; many run at once.
// Calling order: QHTTPRequest_Init, the setters, QHTTPRequest_Run (or Send,
// then later ReadHeaders, as link expansion does), read kind, length and
// body, QHTTPRequest_Free. Free is idempotent.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converter/channels/QhttpCancel.h"
#include "platform/net/UniqueFd.h"

namespace quon {

// Result codes of the request operations.
inline constexpr int kQhttpOk = 0;
inline constexpr int kQhttpWrongState = 1;
inline constexpr int kQhttpNetworkError = 2;  // socket, look-up, send, receive, closed, no blank line
inline constexpr int kQhttpConnectFailed = 3;
inline constexpr int kQhttpPublisherAuth = 4;  // 407
inline constexpr int kQhttpServerAuth = 5;     // 401
inline constexpr int kQhttpNotFound = 8;       // 404
inline constexpr int kQhttpNotAllowed = 9;     // 408
inline constexpr int kQhttpOutOfMemory = 10;
inline constexpr int kQhttpNotModified = 11;   // 300, 304
inline constexpr int kQhttpCancelled = 12;

// Content kinds in the client's own numbering.
inline constexpr int kQhttpKindImage = 0;
inline constexpr int kQhttpKindWebArchive = 1;
inline constexpr int kQhttpKindHypertext = 2;
inline constexpr int kQhttpKindImageMap = 3;
inline constexpr int kQhttpKindVideo = 4;
inline constexpr int kQhttpKindOther = 5;

inline constexpr std::uint16_t kBuiltInServerPort = 23876;
inline constexpr const char* kBuiltInServerHost = "127.0.0.1";

// The port the client starts the built-in server on: the converter keeps
// kBuiltInServerPort (the viewers and the transfer client know it); tests
// give 0, a free port the system chooses. Used by the next
// QHTTPClient_Startup.
void QHTTPClient_SetBuiltInServerPort(std::uint16_t port);
// Where the built-in server is asked: the port it listens on while this
// client runs it, else the port set above. A new request record aims there.
std::uint16_t QHTTPClient_BuiltInServerPort();

// The longest GET line the server takes (its line limit is 4999 bytes).
inline constexpr std::size_t kQhttpMaxRequestLine = 4999;
// Header lines keep this many bytes; the rest up to the line end is dropped.
inline constexpr std::size_t kQhttpMaxHeaderLine = 999;
// An answer whose header goes on longer than this is a network error.
inline constexpr std::size_t kQhttpMaxHeaderBytes = 1 << 20;
// Defaults of the limits a request carries: above the largest document the
// server sends (its origin bodies stop at 32 MB).
inline constexpr std::int64_t kQhttpDefaultMaxContentLength = 64ll << 20;
inline constexpr int kQhttpDefaultConnectTimeoutMs = 30'000;
inline constexpr int kQhttpDefaultIdleTimeoutMs = 120'000;

// States of a request.
inline constexpr int kQhttpIdle = 0;
inline constexpr int kQhttpSent = 1;
inline constexpr int kQhttpHeadersRead = 2;

struct QHTTPRequest {
  std::optional<std::string> secondUser, secondPassword;
  std::optional<std::string> firstUser, firstPassword;  // sent first
  std::optional<std::string> proxyChallenge;            // from "Proxy-Authenticate:"
  std::optional<std::string> serverChallenge;           // from "WWW-Authenticate:"
  std::int64_t contentLength = 0;                       // from "Content-Length:", never negative
  int contentKind = kQhttpKindOther;
  std::vector<std::uint8_t> body;                       // exactly contentLength bytes; empty = none
  // Instead of `body`: the body of an answer kept for several requests,
  // shared rather than copied (QHTTPRequest_GetBody reads either).
  std::shared_ptr<const std::vector<std::uint8_t>> sharedBody;
  std::uint64_t sharedBodyId = 0;  // names that answer in the process; 0 without one
  double version = 5.2;                                 // sent with one decimal
  int status = 0;
  std::uint16_t port = QHTTPClient_BuiltInServerPort();
  std::optional<std::string> host{kBuiltInServerHost};  // none after Free
  std::optional<std::string> deviceId;
  int depth = 137;                                      // colour-depth mask
  int state = kQhttpIdle;
  bool verbose = false;                                 // diagnostics on stdout
  net::UniqueFd socket;

  // Limits (tests lower them).
  std::int64_t maxContentLength = kQhttpDefaultMaxContentLength;
  int connectTimeoutMs = kQhttpDefaultConnectTimeoutMs;
  int idleTimeoutMs = kQhttpDefaultIdleTimeoutMs;

  // Bytes received after the header's blank line (the body's start).
  std::vector<std::uint8_t> received;
};

// Defaults as above (a freed record becomes usable again).
int QHTTPRequest_Init(QHTTPRequest& request);
// Null host: 1 and nothing changes.
int QHTTPRequest_SetServer(QHTTPRequest& request, const char* host, int port);
int QHTTPRequest_SetDeviceID(QHTTPRequest& request, const char* id);
int QHTTPRequest_SetDepth(QHTTPRequest& request, int mask);
int QHTTPRequest_GetKind(const QHTTPRequest& request);
std::span<const std::uint8_t> QHTTPRequest_GetBody(const QHTTPRequest& request);

// The exact request bytes for `url`: the GET line (bytes up to blank and DEL
// in the address written as %XX, so nothing can split the line), the
// User-Agent and two Pragma lines, the credential lines of each complete
// pair, "If-Modified-Since <n>" unless n is -1, and the blank line. nullopt
// when the GET line would pass kQhttpMaxRequestLine.
std::optional<std::string> QHTTPRequest_Format(const QHTTPRequest& request, std::string_view url,
                                               int ifModifiedSince);

// Connects and sends the request: 0, 2 (no host, line too long, look-up or
// send failed) or 3 (connection failed or cancelled). Resets the status,
// both challenges and the body first.
int QHTTPRequest_Send(QHTTPRequest& request, std::string_view url, int ifModifiedSince);
// Reads the answer's header: 0 (state 2, socket open), 1, 2, 4, 5, 8, 9, 11.
int QHTTPRequest_ReadHeaders(QHTTPRequest& request);
// Reads the body: 0, 1, 2, 10 (above maxContentLength or no memory) or 12
// (cancelled; the partial body is freed). The socket is closed afterwards.
int QHTTPRequest_ReadBody(QHTTPRequest& request);
// Send, ReadHeaders, ReadBody; the first nonzero result.
int QHTTPRequest_Run(QHTTPRequest& request, std::string_view url, int ifModifiedSince);
// Closes the socket and clears the record, host included.
int QHTTPRequest_Free(QHTTPRequest& request);

// Parses one header line (its line end removed) into the record as
// ReadHeaders does; `first` marks the status line. `lineEnd` is kept with a
// challenge. Exposed for the fuzz target and tests.
void QHTTPRequest_ParseHeaderLine(QHTTPRequest& request, std::string_view line, std::string_view lineEnd,
                                  bool first);
// The code ReadHeaders gives for a status at the blank line (0 = go on).
int QHTTPRequest_StatusResult(int status);

// Starts the client for a transfer: clears the cancel flag; 1 when already
// started. Unless a publisher is used, starts the built-in server (with the
// upstream proxy when given); 3 when it cannot listen, 0 otherwise.
int QHTTPClient_Startup(bool usePublisher, const char* proxyHost, int proxyPort);
// Stops the built-in server when this client started it; 1 when not started.
int QHTTPClient_Shutdown();
// A test connection: 0, 2 (unknown host) or 3 (no connection). No host
// means the built-in server: 127.0.0.1 at QHTTPClient_BuiltInServerPort().
int QHTTPClient_Probe(const char* host, int port, int timeoutMs = kQhttpDefaultConnectTimeoutMs);

}  // namespace quon

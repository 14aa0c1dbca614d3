// The QHTTP client's answer reader on random bytes arriving over a real
// socket: header lines, status, lengths, content kinds and the body.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "converter/channels/QhttpClient.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quon;
  if (size > 64 * 1024) return 0;  // stays within one socket buffer
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  int buffer = 1 << 20;
  ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(pair[1], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::close(pair[1]);  // the answer ends here
  QHTTPRequest request;
  request.socket.Reset(pair[0]);
  request.state = kQhttpSent;
  request.idleTimeoutMs = 100;
  request.maxContentLength = 1 << 20;
  int result = QHTTPRequest_ReadHeaders(request);
  if (result == kQhttpOk) result = QHTTPRequest_ReadBody(request);
  if (result == kQhttpOk && request.body.size() != static_cast<std::size_t>(request.contentLength)) std::abort();
  if (request.contentKind < 0 || request.contentKind > 5) std::abort();
  QHTTPRequest_Free(request);
  return 0;
}

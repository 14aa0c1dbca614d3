/*
 * Turns a host name into an IPv4 address and opens a TCP connection that can be abandoned.
 * ResolveIPv4 fills the sockaddr_in that ConnectWithin takes; the connect runs on a non-blocking
 * socket watched with poll in short slices, so both the deadline and the client's cancel flag are
 * checked while it waits.
 */
#include "converter/channels/QhttpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "converter/channels/QhttpCancel.h"

namespace quon::qhttp {

bool ResolveIPv4(const std::string& host, std::uint16_t port, sockaddr_in& address) {
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // A dotted address is taken as it is; only otherwise is getaddrinfo asked, limited to IPv4
  // stream addresses.
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return true;
}

ConnectResult ConnectWithin(const sockaddr_in& address, int timeoutMs, SocketFd& socket) {
  SocketFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return ConnectResult::kFailed;
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Only EINPROGRESS means the connect goes on in the background; any other error fails at once,
    // and a connect that completes immediately skips the wait.
    if (errno != EINPROGRESS) return ConnectResult::kFailed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (QHTTPClient_Cancelled()) return ConnectResult::kCancelled;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return ConnectResult::kFailed;
      pollfd p{fd.Get(), POLLOUT, 0};
      // Each wait lasts at most 50 ms, so a Stop is seen within that time; with a time-out of 0
      // the loop fails before waiting at all.
      const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 50)));
      if (ready < 0 && errno != EINTR) return ConnectResult::kFailed;
      if (ready > 0) break;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // A failed connect also makes the socket ready for writing; SO_ERROR tells which case it was,
    // and its value is left in errno.
    if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      errno = error;
      return ConnectResult::kFailed;
    }
  }
  socket = std::move(fd);
  return ConnectResult::kConnected;
}

}  // namespace quon::qhttp

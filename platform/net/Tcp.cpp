/*
 * Wraps POSIX socket calls in helpers that return UniqueFd; when a step after socket creation
 * fails, Fail closes the socket but keeps errno from the failing call. ConnectLoopback does one
 * blocking connect, while ConnectWithin starts a non-blocking one and polls in short ticks so the
 * caller can cancel it. WaitReadable and ShutdownAndDrain each recompute the time left before
 * every poll, so EINTR does not extend the overall deadline.
 */
#include "platform/net/Tcp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace quon::net {
namespace {

// Takes the host in host byte order, as INADDR_ANY and INADDR_LOOPBACK are, and converts both host
// and port to network order.
sockaddr_in Ipv4Address(in_addr_t host, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(host);
  return address;
}

// Keeps errno across the close of a descriptor that failed to set up.
UniqueFd Fail(UniqueFd& fd) {
  // Closing the descriptor may change errno, so it is saved and restored around Reset.
  const int error = errno;
  fd.Reset();
  errno = error;
  return {};
}

}  // namespace

void SetNoDelay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

void SetSendTimeout(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  // Splits milliseconds into seconds and microseconds, e.g. 2500 ms gives 2 s and 500000 us.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

UniqueFd Listen(const ListenOptions& options) {
  sockaddr_in address = Ipv4Address(INADDR_ANY, options.port);
  if (!options.address.empty()) {
    const std::string dotted(options.address);
    // Only dotted IPv4 text is accepted here; a host name such as "localhost" fails with EINVAL.
    if (::inet_pton(AF_INET, dotted.c_str(), &address.sin_addr) != 1) {
      errno = EINVAL;
      return {};
    }
  }
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (options.nonBlocking ? SOCK_NONBLOCK : 0), 0));
  if (!fd) return {};
  const int on = 1;
  // SO_REUSEADDR lets a restarted server bind the port while old connections are still in
  // TIME_WAIT.
  if (::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) return Fail(fd);
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return Fail(fd);
  if (::listen(fd.Get(), options.backlog) != 0) return Fail(fd);
  return fd;
}

UniqueFd ListenLoopback(std::uint16_t port, int backlog) { return Listen({.port = port, .backlog = backlog}); }

std::uint16_t LocalPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

UniqueFd AcceptFrom(int listener, sockaddr_in& peer) {
  for (;;) {
    peer = {};
    socklen_t length = sizeof(peer);
    const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0 && errno == EINTR) continue;
    if (fd < 0) return {};
    return UniqueFd(fd);
  }
}

UniqueFd AcceptConnection(int listener) {
  sockaddr_in peer{};
  UniqueFd fd = AcceptFrom(listener, peer);
  if (fd) SetNoDelay(fd.Get());
  return fd;
}

UniqueFd ConnectLoopback(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  SetNoDelay(fd.Get());
  const sockaddr_in address = Ipv4Address(INADDR_LOOPBACK, port);
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return Fail(fd);
  return fd;
}

bool ResolveIPv4(const std::string& host, std::uint16_t port, sockaddr_in& address) {
  address = Ipv4Address(INADDR_ANY, port);
  // A dotted address needs no look-up.
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // An empty host is refused before getaddrinfo is called.
  if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  // Only the first address found is used.
  address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  ::freeaddrinfo(found);
  return true;
}

ConnectResult ConnectWithin(const sockaddr_in& address, std::chrono::milliseconds timeout,
                            std::chrono::milliseconds tick, const std::function<bool()>& cancelled,
                            UniqueFd& socket) {
  using Clock = std::chrono::steady_clock;
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return ConnectResult::kFailed;
  // A connect that succeeds at once skips the wait entirely.
  if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return ConnectResult::kFailed;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (cancelled()) return ConnectResult::kCancelled;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return ConnectResult::kFailed;
      pollfd p{fd.Get(), POLLOUT, 0};
      // Each poll waits at most one tick so cancelled is asked again, e.g. a 5000 ms timeout with
      // 200 ms ticks gives up to 25 polls.
      const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, tick).count()));
      if (ready < 0 && errno != EINTR) return ConnectResult::kFailed;
      if (ready > 0) break;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // POLLOUT only says the attempt has ended; SO_ERROR tells whether it failed, e.g.
    // ECONNREFUSED, and that value becomes errno.
    if (::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      errno = error;
      return ConnectResult::kFailed;
    }
  }
  socket = std::move(fd);
  return ConnectResult::kConnected;
}

WaitResult WaitReadable(int fd, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, POLLIN, 0};
    // A negative timeout would make poll wait forever, so a passed deadline is clamped to 0, which
    // returns at once.
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready > 0) return WaitResult::kReady;
    if (ready == 0) return WaitResult::kTimeout;
    if (errno != EINTR) return WaitResult::kError;
  }
}

bool SendOnce(int fd, std::string_view bytes) {
  ssize_t sent;
  do {
    sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  // A partial send counts as failure; the remaining bytes are not sent.
  return sent == static_cast<ssize_t>(bytes.size());
}

void ShutdownAndDrain(int fd, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  ::shutdown(fd, SHUT_WR);
  const auto deadline = Clock::now() + limit;
  char discard[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    if (WaitReadable(fd, left) != WaitResult::kReady) return;
    // MSG_DONTWAIT keeps a readiness report that turns out empty from blocking the recv.
    const ssize_t n = ::recv(fd, discard, sizeof(discard), MSG_DONTWAIT);
    // A zero-byte read means the peer has closed, so the drain is complete.
    if (n == 0) return;
    if (n < 0 && errno != EINTR && errno != EAGAIN) return;
  }
}

}  // namespace quon::net

#pragma once
// IPv4 TCP helpers. Sockets are created with SOCK_CLOEXEC, so a program we
// start never inherits them; sends use MSG_NOSIGNAL, so a closed peer is an
// error result and never a signal.

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/net/UniqueFd.h"

namespace quon::net {

struct ListenOptions {
  // Dotted IPv4 address to bind; empty binds every interface.
  std::string_view address = "127.0.0.1";
  // 0 asks the system for a free port (LocalPort says which).
  std::uint16_t port = 0;
  int backlog = 5;
  // Accepting returns at once when nothing is pending, for a listener
  // watched by a poll loop.
  bool nonBlocking = false;
};

// A listening socket with SO_REUSEADDR; invalid with errno set when any
// step fails (an address that is not a dotted IPv4 one included).
UniqueFd Listen(const ListenOptions& options);

// A blocking listener on 127.0.0.1:port (0 picks a free port).
UniqueFd ListenLoopback(std::uint16_t port, int backlog);

// The port a bound socket has, or 0.
std::uint16_t LocalPort(int fd);

// Accepts one pending connection (close-on-exec, blocking) and says who
// called; invalid with errno set when none is pending or on error. EINTR
// restarts.
UniqueFd AcceptFrom(int listener, sockaddr_in& peer);

// Accepts one pending connection (close-on-exec, blocking, TCP_NODELAY, for
// a conversation of short messages); invalid when none is pending or on
// error.
UniqueFd AcceptConnection(int listener);

// One connect to 127.0.0.1:port with TCP_NODELAY; invalid on failure.
UniqueFd ConnectLoopback(std::uint16_t port);

// Fills `address` for host:port: a dotted address directly, else a name
// look-up (getaddrinfo, safe on any thread). False when the name is unknown.
bool ResolveIPv4(const std::string& host, std::uint16_t port, sockaddr_in& address);

enum class ConnectResult { kConnected, kFailed, kCancelled };

// Connects a new non-blocking socket within `timeout`, asking `cancelled`
// every `tick` while the connection is pending. On success `socket` holds
// it, still non-blocking.
ConnectResult ConnectWithin(const sockaddr_in& address, std::chrono::milliseconds timeout,
                            std::chrono::milliseconds tick, const std::function<bool()>& cancelled,
                            UniqueFd& socket);

void SetNoDelay(int fd);

// Bounds how long one blocking send may wait for the peer to read.
void SetSendTimeout(int fd, std::chrono::milliseconds timeout);

enum class WaitResult { kReady, kTimeout, kError };

// Waits until fd is readable (data, end or error pending); EINTR restarts.
WaitResult WaitReadable(int fd, std::chrono::milliseconds timeout);

// One send call (MSG_NOSIGNAL); true only when every byte went out.
bool SendOnce(int fd, std::string_view bytes);

// Ends our sending side, then reads and discards until the peer closes, an
// error comes or `limit` has passed, so a peer that never closes cannot hold
// us. The descriptor stays open.
void ShutdownAndDrain(int fd, std::chrono::milliseconds limit);

}  // namespace quon::net

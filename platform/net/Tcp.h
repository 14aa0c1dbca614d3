#pragma once
// Loopback TCP helpers. Sockets are created with SOCK_CLOEXEC, so a program
// we start never inherits them; sends use MSG_NOSIGNAL, so a closed peer is an
// error result and never a signal.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "platform/net/UniqueFd.h"

namespace quon::net {

// A socket listening on 127.0.0.1:port (0 picks a free port) with
// SO_REUSEADDR and TCP_NODELAY; invalid with errno set when any step fails.
UniqueFd ListenLoopback(std::uint16_t port, int backlog);

// The port a bound socket has, or 0.
std::uint16_t LocalPort(int fd);

// Accepts one pending connection (close-on-exec, blocking, TCP_NODELAY);
// invalid when none is pending or on error.
UniqueFd AcceptConnection(int listener);

// One connect to 127.0.0.1:port with TCP_NODELAY; invalid on failure.
UniqueFd ConnectLoopback(std::uint16_t port);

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

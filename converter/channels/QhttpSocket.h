#pragma once
// The QHTTP client's TCP layer: IPv4 look-up without the thread-unsafe
// resolver calls, and connects that give up after a time-out or on Stop.

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "platform/net/UniqueFd.h"

namespace quon::qhttp {

using SocketFd = net::UniqueFd;

// Fills `address` for host:port: a dotted address directly, else a name
// look-up. False when the name is unknown.
bool ResolveIPv4(const std::string& host, std::uint16_t port, sockaddr_in& address);

enum class ConnectResult { kConnected, kFailed, kCancelled };

// Connects a new non-blocking socket within `timeoutMs`, checking the
// client's cancel flag every 50 ms. On success `socket` holds it.
ConnectResult ConnectWithin(const sockaddr_in& address, int timeoutMs, SocketFd& socket);

}  // namespace quon::qhttp

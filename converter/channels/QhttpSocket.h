#pragma once
// The QHTTP client's TCP layer: IPv4 look-up without the thread-unsafe
// resolver calls, connects that give up after a time-out or on Stop, and an
// owned socket descriptor (-1 when there is none).

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace quon::qhttp {

class SocketFd {
 public:
  SocketFd() = default;
  explicit SocketFd(int fd) : fd_(fd) {}
  ~SocketFd() { Close(); }
  SocketFd(SocketFd&& other) noexcept : fd_(other.Release()) {}
  SocketFd& operator=(SocketFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  SocketFd(const SocketFd&) = delete;
  SocketFd& operator=(const SocketFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);
  void Close() { Reset(); }

 private:
  int fd_ = -1;
};

// Fills `address` for host:port: a dotted address directly, else a name
// look-up. False when the name is unknown.
bool ResolveIPv4(const std::string& host, std::uint16_t port, sockaddr_in& address);

enum class ConnectResult { kConnected, kFailed, kCancelled };

// Connects a new non-blocking socket within `timeoutMs`, checking the
// client's cancel flag every 50 ms. On success `socket` holds it.
ConnectResult ConnectWithin(const sockaddr_in& address, int timeoutMs, SocketFd& socket);

}  // namespace quon::qhttp

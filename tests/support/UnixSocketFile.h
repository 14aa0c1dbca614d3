#pragma once
// A Unix socket bound at a path by a test, as another program (one that
// crashed, an older one, one of another user) would leave or serve it.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace quon::testing {

// The bound socket, listening with `backlog` unless it is negative (a socket
// file nobody listens on once closed); -1 on failure.
inline int BindUnixSocket(const std::filesystem::path& path, int backlog) {
  sockaddr_un address{};
  if (path.native().size() + 1 > sizeof(address.sun_path)) return -1;
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      (backlog >= 0 && ::listen(fd, backlog) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace quon::testing

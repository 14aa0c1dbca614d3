/*
 * Wraps AF_UNIX stream sockets for both hand-off ends: connecting with a bounded wait, reading the
 * peer's uid, sending without SIGPIPE, and reading one line. ReadLine consumes bytes only up to
 * and including the first '\n', so anything after the line stays in the socket.
 */
#include "platform/handoff/UnixSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quon::handoff {

int ConnectUnix(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() + 1 > sizeof(address.sun_path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // The limit is split into seconds and microseconds: 1500 ms gives {1, 500000}. Zero sets no
  // limit at all.
  if (timeout.count() > 0) {
    // A blocking connect waits for room in the listener's queue this long.
    const timeval limit{static_cast<time_t>(timeout.count() / 1000),
                        static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

long PeerUid(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  // SO_PEERCRED reports the credentials the peer had when it connected or began listening.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return -1;
  return static_cast<long>(peer.uid);
}

bool SendAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL makes a vanished peer give an error instead of ending this process with
    // SIGPIPE.
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadLine(int fd, std::string& line, std::size_t maxBytes, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  line.clear();
  char buffer[1024];
  for (;;) {
    // The time left is recomputed each round, so interruptions and partial chunks all count
    // against the one deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // Peek first so nothing after the line is consumed.
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_PEEK);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    const void* newline = std::memchr(buffer, '\n', static_cast<std::size_t>(n));
    const std::size_t take =
        newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - buffer) + 1
                : static_cast<std::size_t>(n);
    // Only the peeked bytes through the '\n' are taken; receiving fewer than were peeked counts as
    // failure.
    const ssize_t got = ::recv(fd, buffer, take, 0);
    if (got != static_cast<ssize_t>(take)) return false;
    line.append(buffer, newline ? take - 1 : take);
    // The length is checked after each chunk, so an over-long line fails once a chunk takes it
    // past maxBytes, even though those bytes are already consumed.
    if (line.size() > maxBytes) return false;
    if (newline) return true;
  }
}

}  // namespace quon::handoff

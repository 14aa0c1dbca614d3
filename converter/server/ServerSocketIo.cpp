/*
 * Sends an answer with non-blocking sendmsg calls and polls only when the socket is full, so each
 * wait for the client is bounded by `stall`.
 */
#include "converter/server/ServerSocketIo.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace quon {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for `events` on fd; false on a time-out or an error. EINTR restarts
// with the time that is left.
bool WaitFor(int fd, short events, Clock::time_point until) {
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() < 0) return false;
    pollfd p{fd, events, 0};
    // Adding 1 ms rounds the truncated remainder up, so poll does not wake just before the
    // deadline; the cap keeps the value within an int.
    const int n = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count() + 1, 1 << 30)));
    if (n > 0) return (p.revents & POLLNVAL) == 0;
    if (n == 0) {
      // A poll time-out that ends early through clock rounding loops again with the time that is
      // left instead of failing.
      if (Clock::now() >= until) return false;
      continue;
    }
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::size_t SendAnswer(int fd, std::string_view head, std::span<const std::uint8_t> body,
                       std::chrono::milliseconds stall) {
  const std::size_t total = head.size() + body.size();
  std::size_t sent = 0;
  while (sent < total) {
    iovec parts[2];
    int count = 0;
    if (sent < head.size()) {
      parts[count++] = {const_cast<char*>(head.data() + sent), head.size() - sent};
      // While the head is unsent, the whole body goes in the same call as a second buffer; a
      // partial send only moves `sent` on.
      if (!body.empty()) parts[count++] = {const_cast<std::uint8_t*>(body.data()), body.size()};
    } else {
      const std::size_t at = sent - head.size();
      parts[count++] = {const_cast<std::uint8_t*>(body.data() + at), body.size() - at};
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<std::size_t>(count);
    const ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full socket waits up to `stall` for room; the deadline is set anew for each wait, so every
    // bit of progress earns a fresh `stall`.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLOUT, Clock::now() + stall)) continue;
    break;
  }
  return sent;
}

}  // namespace quon

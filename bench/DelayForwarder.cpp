/*
 * Runs one background thread that accepts loopback connections, opens a matching connection to the
 * target port for each, and relays bytes both ways after holding each read back by the delay. Each
 * read becomes a Chunk stamped with the time it may leave. Write sends chunks only once that time
 * has passed, in the order they were read. A read that finds the end of stream queues an empty
 * chunk, which becomes a write shutdown. Run rebuilds its poll set on every pass from each
 * Direction's state and sleeps until the next chunk falls due; the destructor stops it with a byte
 * on the wake pipe.
 */
#include "bench/DelayForwarder.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <vector>

#include "tests/support/LoopbackPorts.h"

namespace quon::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadSize = 64 * 1024;
// A direction stops reading while this much waits to be passed on.
constexpr std::size_t kMaxQueued = 4u << 20;

// Bytes from one successful read, released to the peer no sooner than `due`.
struct Chunk {
  Clock::time_point due;
  std::vector<std::uint8_t> bytes;  // empty: the end of the stream
};

// One way of a connection: what was read from `from` and waits for its time
// to be written to `to`.
struct Direction {
  int from = -1;
  int to = -1;
  std::deque<Chunk> chunks;
  std::size_t sent = 0;    // bytes of the front chunk already written
  std::size_t queued = 0;  // bytes waiting
  // Cleared once a read returns end of stream or an error; the loop then stops asking `from` for
  // input.
  bool readOpen = true;
  bool ended = false;      // its end of stream was passed on
  // No chunk of this direction is due before this. Only `up` sets it, to three delays after
  // accept; left at the clock's epoch it holds nothing back.
  Clock::time_point earliest;
};

// Both Directions share the two sockets crosswise, so the destructor closes each once, through
// up.from and up.to. Copies are deleted because a copy would close the same descriptors twice.
struct Connection {
  Connection(int client, int origin, Clock::time_point firstRequestByte) {
    up.from = down.to = client;
    up.to = down.from = origin;
    up.earliest = firstRequestByte;
  }
  ~Connection() {
    ::close(up.from);
    ::close(up.to);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Direction up;    // client to origin
  Direction down;  // origin to client
  bool failed = false;
};

// Turns off Nagle's algorithm, so a small chunk leaves as soon as it is written rather than
// waiting to be joined with later bytes.
void NoDelay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A connection to the origin, or -1.
int ConnectOrigin(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in address = testing::LoopbackAddress(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  NoDelay(fd);
  return fd;
}

// Errors other than EAGAIN and EINTR are treated like end of stream, so the peer still gets a
// shutdown after every earlier byte. Example with a 20 ms delay: bytes read 5 ms after accept are
// due at max(25, 60) = 60 ms. Since now only grows and earliest is fixed, due times never
// decrease, so looking at the front chunk alone is enough.
void Read(Direction& d, std::chrono::milliseconds delay, std::vector<std::uint8_t>& buffer) {
  const ssize_t n = ::read(d.from, buffer.data(), buffer.size());
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  const auto due = std::max(Clock::now() + delay, d.earliest);
  if (n <= 0) {
    d.chunks.push_back({due, {}});
    d.readOpen = false;
    return;
  }
  // Only data bytes count toward kMaxQueued; the end-of-stream chunk adds nothing.
  d.queued += static_cast<std::size_t>(n);
  d.chunks.push_back({due, {buffer.begin(), buffer.begin() + n}});
}

// Writes what is due; false when the peer is gone.
bool Write(Direction& d) {
  // After a partial send, `sent` keeps the offset reached and true is returned, so the rest waits
  // for POLLOUT.
  const auto now = Clock::now();
  while (!d.chunks.empty() && d.chunks.front().due <= now) {
    Chunk& front = d.chunks.front();
    if (front.bytes.empty()) {
      ::shutdown(d.to, SHUT_WR);
      d.ended = true;
      d.chunks.pop_front();
      continue;
    }
    const ssize_t n = ::send(d.to, front.bytes.data() + d.sent, front.bytes.size() - d.sent, MSG_NOSIGNAL);
    // EAGAIN or EINTR means the buffer is full for now; any other error makes Run drop the
    // connection.
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    d.sent += static_cast<std::size_t>(n);
    if (d.sent < front.bytes.size()) return true;
    d.queued -= front.bytes.size();
    d.sent = 0;
    d.chunks.pop_front();
  }
  return true;
}

}  // namespace

// On any failure listenFd_ stays -1, so listening() is false and no thread starts.
DelayForwarder::DelayForwarder(int port, int targetPort, std::chrono::milliseconds delay)
    : targetPort_(targetPort), delay_(delay) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = testing::LoopbackAddress(port);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 128) != 0 || ::pipe2(wakeFds_, O_CLOEXEC) != 0) {
    if (fd >= 0) ::close(fd);
    return;
  }
  listenFd_ = fd;
  thread_ = std::thread(&DelayForwarder::Run, this);
}

// Run returns on any event on the pipe's read end. The connections list lives in Run, so its
// sockets are closed before join returns.
DelayForwarder::~DelayForwarder() {
  if (thread_.joinable()) {
    const char stop = 0;
    [[maybe_unused]] const ssize_t n = ::write(wakeFds_[1], &stop, 1);
    thread_.join();
  }
  for (const int fd : {listenFd_, wakeFds_[0], wakeFds_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

void DelayForwarder::Run() {
  std::list<std::unique_ptr<Connection>> connections;
  std::vector<std::uint8_t> buffer(kReadSize);
  for (;;) {
    const auto now = Clock::now();
    // Slot 0 is the listener and slot 1 the wake pipe, followed by two slots per connection in
    // list order. The scan below relies on that order, so removal and accepting happen only after
    // it.
    std::vector<pollfd> fds = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    int timeoutMs = -1;
    for (const auto& c : connections) {
      short events[2] = {0, 0};  // client, origin
      // Input stops while kMaxQueued bytes wait, which gives back-pressure against a slow reader.
      if (c->up.readOpen && c->up.queued < kMaxQueued) events[0] |= POLLIN;
      if (c->down.readOpen && c->down.queued < kMaxQueued) events[1] |= POLLIN;
      for (const Direction* d : {&c->up, &c->down}) {
        if (d->chunks.empty()) continue;
        const auto wait = d->chunks.front().due - now;
        if (wait <= Clock::duration::zero()) {
          // POLLOUT goes on the socket this direction writes to: up writes to the origin (slot 1),
          // down to the client (slot 0).
          events[d == &c->up ? 1 : 0] |= POLLOUT;
        } else {
          // Rounding up keeps poll from waking before the chunk is due: a 2.3 ms wait becomes 3
          // ms. The smallest wait wins, and -1 means sleep until an event.
          const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
          timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
        }
      }
      // A socket with nothing asked of it is left out: its hang-up would
      // wake the loop again and again.
      fds.push_back({events[0] != 0 ? c->up.from : -1, events[0], 0});
      fds.push_back({events[1] != 0 ? c->down.from : -1, events[1], 0});
    }
    if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    std::size_t i = 2;
    for (auto& c : connections) {
      // Any revents, including hang-up or error, triggers a read, which then sees the end or the
      // failure.
      if (fds[i].revents != 0) Read(c->up, delay_, buffer);
      if (fds[i + 1].revents != 0) Read(c->down, delay_, buffer);
      i += 2;
      // Both directions are written on every pass, since a chunk may have become due by timeout
      // without POLLOUT.
      c->failed = !Write(c->up) || !Write(c->down);
    }
    connections.remove_if([](const auto& c) { return c->failed || (c->up.ended && c->down.ended); });
    if (fds[0].revents & POLLIN) {
      // Accepts until accept4 fails on the non-blocking listener, so a burst of clients is taken
      // in one pass.
      for (int client; (client = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
        const int origin = ConnectOrigin(targetPort_);
        if (origin < 0) {
          ::close(client);
          continue;
        }
        NoDelay(client);
        connections.push_back(std::make_unique<Connection>(client, origin, Clock::now() + 3 * delay_));
      }
    }
  }
}

}  // namespace quon::bench

// The listener: accepts connections and reads the request headers of all of
// them in one poll loop, each connection under its own deadline, then hands
// every whole request to the request threads. No thread waits for a client,
// so idle connections cost a descriptor each and never lock others out.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <vector>

#include "converter/server/ConnectionLimit.h"
#include "converter/server/QhttpRequest.h"
#include "converter/server/ServerAccessRules.h"
#include "converter/server/ServerRun.h"
#include "converter/server/ServerThreads.h"
#include "converter/server/ServerTimeouts.h"
#include "platform/log/Log.h"
#include "platform/net/Tcp.h"

namespace quon {
namespace {

using Clock = std::chrono::steady_clock;

// Room for the bursts of the converter's own client (ten workers, each link
// expansion ten size requests ahead): on Linux a full queue drops the
// connection attempt, and the client then waits a second or more to try
// again.
constexpr int kListenBacklog = 128;
// How long accepting rests when no descriptor is left and no waiting
// connection can give one up.
constexpr auto kAcceptPause = std::chrono::milliseconds(10);
constexpr std::size_t kReadChunk = 4096;

int MillisecondsUntil(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
  return static_cast<int>(std::min<std::int64_t>(wait, 1 << 30));
}

// A connection whose request header is still coming.
struct WaitingConnection {
  net::UniqueFd socket;
  sockaddr_in client{};
  Clock::time_point accepted;
  Clock::time_point deadline;
  QhttpHeaderReader header;
};

class HeaderLoop {
 public:
  HeaderLoop(std::shared_ptr<ServerRun> run, std::vector<int> listeners)
      : run_(std::move(run)),
        listeners_(std::move(listeners)),
        timeouts_(Server_timeouts()),
        limit_(Server_connectionLimit()) {}

  // Until the server stops; then every waiting connection is closed.
  void Run();

 private:
  void AcceptAll(int listener, Clock::time_point now);
  // Takes a new connection in, making room for it at the limit.
  void Admit(net::UniqueFd socket, const sockaddr_in& client);
  // Reads what the client sent; true once the connection has left the
  // loop (handed on or dropped).
  bool Read(WaitingConnection& connection);
  void HandOn(WaitingConnection& connection);
  // The connection that has waited longest leaves the loop: closed, or
  // handed on when its whole request has come. False when none waits.
  bool CloseLongestWaiting();
  int OpenConnections() const {
    return static_cast<int>(waiting_.size()) + Server_counters().liveRecords.load();
  }
  void Count() { Server_counters().waitingConnections.store(static_cast<int>(waiting_.size())); }

  const std::shared_ptr<ServerRun> run_;
  const std::vector<int> listeners_;
  const ServerTimeouts timeouts_;
  const int limit_;
  // In the order they came: the front has waited longest. Null once gone,
  // until the next sweep.
  std::deque<std::unique_ptr<WaitingConnection>> waiting_;
  Clock::time_point acceptPausedUntil_{};
};

void HeaderLoop::Run() {
  std::vector<pollfd> waits;
  while (!run_->stop.load()) {
    Clock::time_point now = Clock::now();
    const bool accepting = now >= acceptPausedUntil_;
    waits.clear();
    if (accepting) {
      for (const int fd : listeners_) waits.push_back({fd, POLLIN, 0});
    }
    waits.push_back({run_->stopEvent.Get(), POLLIN, 0});
    const std::size_t firstClient = waits.size();
    Clock::time_point next = accepting ? Clock::time_point::max() : acceptPausedUntil_;
    for (const auto& connection : waiting_) {
      waits.push_back({connection->socket.Get(), POLLIN, 0});
      next = std::min(next, connection->deadline);
    }
    const int timeout = next == Clock::time_point::max() ? -1 : MillisecondsUntil(next, now);
    if (::poll(waits.data(), waits.size(), timeout) < 0 && errno != EINTR) break;
    if (run_->stop.load()) break;
    now = Clock::now();

    // Clients first: a whole request that has come is handed on before a
    // new connection could push its connection out.
    for (std::size_t i = 0; i < waiting_.size(); ++i) {
      if (waits[firstClient + i].revents != 0 && Read(*waiting_[i])) waiting_[i].reset();
    }
    for (auto& connection : waiting_) {
      if (connection && connection->deadline <= now) {
        connection.reset();
        log::Console("request error\nconnection closed\n");
      }
    }
    std::erase_if(waiting_, [](const auto& connection) { return connection == nullptr; });

    for (std::size_t i = 0; accepting && i < listeners_.size(); ++i) {
      if ((waits[i].revents & POLLIN) != 0) AcceptAll(listeners_[i], now);
    }
    Count();
  }
  waiting_.clear();
  Count();
}

void HeaderLoop::AcceptAll(int listener, Clock::time_point now) {
  // At most a queue's worth at a time, so a flood of new connections never
  // keeps the loop from the requests that have come meanwhile.
  for (int accepted = 0; accepted < kListenBacklog && !run_->stop.load(); ++accepted) {
    sockaddr_in client{};
    net::UniqueFd socket = net::AcceptFrom(listener, client);
    if (socket) {
      Admit(std::move(socket), client);
      continue;
    }
    if (errno == ECONNABORTED || errno == EPROTO) continue;
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // Out of descriptors: the connection that has waited longest gives
      // its own up; with none waiting, the running requests soon free some.
      if (CloseLongestWaiting()) continue;
      acceptPausedUntil_ = now + kAcceptPause;
    }
    return;
  }
}

void HeaderLoop::Admit(net::UniqueFd socket, const sockaddr_in& client) {
  if (!Settings_checkClientAddress(run_->settings, client)) {
    log::Console("qhttp connection refused\n");
    return;
  }
  while (OpenConnections() >= limit_ && CloseLongestWaiting()) {
  }
  auto connection = std::make_unique<WaitingConnection>();
  connection->socket = std::move(socket);
  connection->client = client;
  // Its own time: a busy round of the loop may have begun well before.
  connection->accepted = Clock::now();
  connection->deadline = connection->accepted + std::min(timeouts_.requestByte, timeouts_.requestHeader);
  waiting_.push_back(std::move(connection));
  log::Console("incoming call accepted ....\n");
}

bool HeaderLoop::Read(WaitingConnection& connection) {
  char buffer[kReadChunk];
  for (;;) {
    const ssize_t n = ::recv(connection.socket.Get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      connection.deadline =
          std::min(Clock::now() + timeouts_.requestByte, connection.accepted + timeouts_.requestHeader);
      switch (connection.header.Feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
        case QhttpHeaderReader::State::kMore: continue;
        case QhttpHeaderReader::State::kComplete: HandOn(connection); return true;
        case QhttpHeaderReader::State::kTooLong: break;
      }
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return false;
    }
    // Closed, failed or too long before the header ended: never answered.
    log::Console("request error\nconnection closed\n");
    return true;
  }
}

void HeaderLoop::HandOn(WaitingConnection& connection) {
  auto record = std::make_unique<ServerRequest>();
  const int fd = connection.socket.Get();
  record->socket = std::move(connection.socket);
  record->clientAddress = connection.client;
  record->ticket = std::make_unique<RecordTicket>(fd);
  run_->requests.Submit(run_, {std::move(record), std::move(connection.header.Lines())});
}

bool HeaderLoop::CloseLongestWaiting() {
  while (!waiting_.empty() && waiting_.front() == nullptr) waiting_.pop_front();
  if (waiting_.empty()) return false;
  const std::unique_ptr<WaitingConnection> longest = std::move(waiting_.front());
  waiting_.pop_front();
  // A client whose whole request has come meanwhile is served, not closed.
  if (!Read(*longest)) log::Console("too many connections: the one waiting longest closed\n");
  return true;
}

}  // namespace

void Server_listenerThread(std::shared_ptr<ServerRun> run, std::promise<bool> ready) {
  std::vector<int> listeners;
  for (ListenPort& port : run->settings.listenPorts) {
    port.socket = net::Listen(
        {.address = port.address, .port = port.port, .backlog = kListenBacklog, .nonBlocking = true});
    if (!port.socket) continue;
    // Port 0 asked the system for one: the entry says which.
    port.port = net::LocalPort(port.socket.Get());
    if (run->port == 0) run->port = port.port;
    listeners.push_back(port.socket.Get());
  }
  if (listeners.empty()) {
    ready.set_value(false);
    return;
  }
  ready.set_value(true);
  HeaderLoop(run, std::move(listeners)).Run();
  for (ListenPort& port : run->settings.listenPorts) port.socket.Reset();
}

}  // namespace quon

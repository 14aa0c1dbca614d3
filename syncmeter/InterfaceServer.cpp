#include "syncmeter/InterfaceServer.h"

#include <sys/socket.h>

#include "platform/net/Tcp.h"

namespace quon::syncmeter {

InterfaceServer::InterfaceServer(net::UniqueFd listener, IProgressView& view, MeterState& state,
                                 ConnectionTiming timing)
    : listener_(std::move(listener)), view_(view), state_(state), timing_(timing) {}

InterfaceServer::~InterfaceServer() { Stop(); }

void InterfaceServer::Start() { acceptThread_ = std::thread([this] { AcceptLoop(); }); }

void InterfaceServer::Stop() {
  stopping_ = true;
  // Wakes the accept loop's poll at once rather than at its next turn.
  if (listener_) ::shutdown(listener_.Get(), SHUT_RDWR);
  if (acceptThread_.joinable()) acceptThread_.join();
  {
    std::lock_guard lock(mutex_);
    for (Connection& c : connections_) {
      if (c.socket) ::shutdown(c.socket.Get(), SHUT_RDWR);
    }
  }
  // No thread adds connections any more; each one ends quickly now.
  for (Connection& c : connections_) {
    if (c.thread.joinable()) c.thread.join();
  }
  connections_.clear();
  listener_.Reset();
}

void InterfaceServer::AcceptLoop() {
  while (!stopping_) {
    if (net::WaitReadable(listener_.Get(), kAcceptPoll) != net::WaitResult::kReady) continue;
    net::UniqueFd socket = net::AcceptConnection(listener_.Get());
    if (!socket) continue;
    // After EXIT the program is ending: a late connection is closed at once.
    if (state_.exiting || stopping_) continue;
    ++state_.connectionCount;
    JoinFinished();
    std::lock_guard lock(mutex_);
    Connection& c = connections_.emplace_back();
    c.socket = std::move(socket);
    c.thread = std::thread([this, &c] { Serve(c); });
  }
}

void InterfaceServer::Serve(Connection& connection) {
  RunInterfaceConnection(connection.socket.Get(), view_, state_, timing_);
  // Closed under the lock so Stop never shuts down a number reused elsewhere.
  std::lock_guard lock(mutex_);
  connection.socket.Reset();
  connection.finished = true;
}

void InterfaceServer::JoinFinished() {
  std::lock_guard lock(mutex_);
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->finished) {
      it->thread.join();  // it has only its return left
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace quon::syncmeter

#pragma once
// The accept loop and the connection threads behind the progress window.
// Display-free: it reaches the window only through IProgressView.

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

#include "platform/net/UniqueFd.h"
#include "syncmeter/InterfaceConnection.h"

namespace quon::syncmeter {

class InterfaceServer {
 public:
  // `listener` is a listening socket; `view` and `state` outlive the server.
  InterfaceServer(net::UniqueFd listener, IProgressView& view, MeterState& state, ConnectionTiming timing = {});
  ~InterfaceServer();
  InterfaceServer(const InterfaceServer&) = delete;
  InterfaceServer& operator=(const InterfaceServer&) = delete;

  // Starts the accept thread.
  void Start();
  // Stops accepting, shuts down every open connection (which wakes its
  // thread), and joins all threads. Idempotent.
  void Stop();

 private:
  struct Connection {
    net::UniqueFd socket;  // closed by its thread under mutex_, when it ends
    std::thread thread;
    bool finished = false;
  };

  void AcceptLoop();
  void Serve(Connection& connection);
  void JoinFinished();

  net::UniqueFd listener_;
  IProgressView& view_;
  MeterState& state_;
  ConnectionTiming timing_;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::mutex mutex_;
  std::list<Connection> connections_;
};

}  // namespace quon::syncmeter

#pragma once
// A TCP forwarder on 127.0.0.1 that holds every byte back for a while in
// each direction, so that clients on this machine meet a network with that
// much delay (netem stands in for this where the kernel has it).
//
// A connection costs what it would over such a network: the first bytes of
// the client arrive no sooner than three delays after it connected (the
// handshake's round trip, then the bytes' own way), later bytes one delay
// after they were sent, and the answer's bytes one delay after the origin
// sent them. Order is kept; an end of stream travels like a byte.

#include <chrono>
#include <thread>

namespace quon::bench {

class DelayForwarder {
 public:
  // Listens on `port` and forwards each connection to `targetPort`, both on
  // 127.0.0.1. listening() is false when the port could not be taken.
  DelayForwarder(int port, int targetPort, std::chrono::milliseconds delay);
  ~DelayForwarder();
  DelayForwarder(const DelayForwarder&) = delete;
  DelayForwarder& operator=(const DelayForwarder&) = delete;

  bool listening() const { return listenFd_ >= 0; }

 private:
  void Run();

  int targetPort_;
  std::chrono::milliseconds delay_;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};  // a byte on [1] ends Run
  std::thread thread_;
};

}  // namespace quon::bench

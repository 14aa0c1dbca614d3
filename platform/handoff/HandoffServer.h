#pragma once
// Receiving end of the browser hand-off. The first program instance binds the
// socket; a later one finds it served and runs without a listener. One
// acceptor thread serves one connection at a time; the handler decides
// whether the address was taken.

#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>

namespace quon::handoff {

class HandoffServer {
 public:
  // Runs on the acceptor thread with a validated address; returns true once
  // the window took it (the client then reads "OK"), false to refuse. It may
  // block (bounded by the caller) while the window thread handles it.
  using Handler = std::function<bool(const std::string& address)>;

  enum class StartResult { kListening, kOtherInstance, kUnavailable };

  HandoffServer() = default;
  ~HandoffServer();
  HandoffServer(const HandoffServer&) = delete;
  HandoffServer& operator=(const HandoffServer&) = delete;

  // Binds `socketPath` (its folder is prepared 0700 first). A stale socket
  // left by a dead instance is replaced.
  StartResult Start(const std::filesystem::path& socketPath, Handler handler);

  // Ends the acceptor thread and removes the socket this instance bound
  // (never one that another instance bound meanwhile).
  void Stop();

  bool Listening() const { return listenFd_ >= 0; }

 private:
  void Serve();
  void ServeClient(int fd);

  Handler handler_;
  std::filesystem::path path_;
  int listenFd_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  dev_t boundDevice_ = 0;
  ino_t boundInode_ = 0;
  std::thread thread_;
};

}  // namespace quon::handoff

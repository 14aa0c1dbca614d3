#pragma once
// Receiving end of the hand-off. One program serves the socket at a time: the
// one holding the lock beside it. Any other running program watches and takes
// the socket over as soon as the serving one has gone, so whichever programs
// start and end in whatever order, the ones still running stay reachable. One
// thread accepts one connection at a time; the handlers decide whether the
// window took what was handed over.

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/handoff/HandoffLock.h"
#include "platform/handoff/HandoffProtocol.h"

namespace quon::handoff {

class HandoffServer {
 public:
  // Run on the server's thread with a validated address, or with a second
  // start's arguments; true once the window took them (the client then reads
  // "OK"), false to refuse. They return at once: the window queues the
  // request and carries it out later.
  using Handler = std::function<bool(const std::string& address)>;
  using ArgumentsHandler = std::function<bool(const std::vector<std::string>& arguments)>;

  enum class StartResult {
    kListening,      // this program serves the socket
    kOtherInstance,  // another program serves it; this one takes over once it has gone
    kUnavailable,    // no socket can be made here: nothing runs
  };

  HandoffServer() = default;
  ~HandoffServer();
  HandoffServer(const HandoffServer&) = delete;
  HandoffServer& operator=(const HandoffServer&) = delete;

  // Prepares the socket's folder (0700) and serves `socketPath` or watches
  // it. A stale socket left by a program that died is replaced; one served
  // by a program that does not take the lock is never touched. Without an
  // arguments handler "ARGS" requests are refused. A program that claimed
  // the lock at its start passes it in `claimed`: the server keeps it.
  StartResult Start(const std::filesystem::path& socketPath, Handler handler, ArgumentsHandler arguments = {},
                    HandoffLock claimed = {});

  // Ends the thread; removes the socket only while it is still the one this
  // program bound, then lets a waiting program take over.
  void Stop();

  // Whether this program serves the socket at this moment.
  bool Listening() const { return listening_; }

 private:
  enum class Claim { kClaimed, kTaken, kFailed };

  Claim TryClaim();
  // Gives the socket up: removes it when it is still ours, then the lock.
  void Release();
  // After a change in the folder, or now and then: a watcher tries to take
  // the socket over; the server binds it again when it was removed.
  void Recheck();
  bool BindOwnSocket();
  void Serve();
  void ServeClient(int fd);
  void CloseAll();

  Handler handler_;
  ArgumentsHandler argumentsHandler_;
  std::filesystem::path path_;
  int lockFd_ = -1;
  int listenFd_ = -1;
  int folderEvents_ = -1;  // inotify on the socket's folder; -1 without
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  dev_t boundDevice_ = 0;
  ino_t boundInode_ = 0;
  std::atomic<bool> listening_{false};
  std::thread thread_;
};

}  // namespace quon::handoff

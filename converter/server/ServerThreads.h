#pragma once
// Bookkeeping the server's threads share across runs: the open-socket list,
// the thread and record counters, counted detached threads, and the ticket
// that ties a record's socket and temporary page to the record's life.
// Everything here is process-wide and initialised once, so a restart never
// re-initialises a lock that a thread of the last run may still hold.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "converter/server/ServerRequest.h"

namespace quon {

// A process-wide object that is never destroyed, so threads still running
// while the process exits never meet a destroyed lock or list.
template <class T>
class NeverDestroyed {
 public:
  NeverDestroyed() : value_() {}
  ~NeverDestroyed() {}
  T& Get() { return value_; }

 private:
  union {
    T value_;
  };
};

// Most request threads alive at once; further whole requests wait for one.
inline constexpr int kMaxRequestThreads = 64;

struct ServerCounters {
  // Connections whose request header is still coming (no thread waits for them).
  std::atomic<int> waitingConnections{0};
  std::atomic<int> requestThreads{0};
  std::atomic<int> responseThreads{0};
  std::atomic<int> liveRecords{0};
  // Records posted to the engine and not yet handed back or freed.
  std::atomic<int> insideEngine{0};
};
ServerCounters& Server_counters();

// Sockets of all live records. Only the record's owner closes a socket,
// after unlisting it; the list only shuts sockets down, to wake the threads
// blocked on them at a stop.
void OpenSockets_add(int fd);
void OpenSockets_remove(int fd);
void OpenSockets_shutdownAll();

class RecordTicket final : public ServerRequestTicket {
 public:
  // Lists the socket and counts the record.
  explicit RecordTicket(int fd);
  // Unlists the socket, removes the temporary page, uncounts the record.
  ~RecordTicket() override;

  std::filesystem::path bookmarkFile;
  bool insideEngine = false;

 private:
  int fd_;
};

// The ticket the listener gave the record; null for a record made elsewhere.
RecordTicket* TicketOf(ServerRequest& request);

// Says on the console that a thread ended by an exception.
void ReportThreadFailure();

// Lowers a thread counter and wakes a stop that waits for it.
void ReleaseThreadCount(std::atomic<int>& counter);

// Work for a server thread.
class ServerTask {
 public:
  virtual ~ServerTask() = default;
  virtual void Run() = 0;
};

// Runs the task on a detached thread of its own, never behind another task:
// a thread that finished an earlier task and waits idle for a moment takes
// it, or else a new thread starts. (Starting a thread costs the listener and
// the fetch engine a tenth of a millisecond or more, and each request needs
// two.) False when no thread could be started; the task is gone then.
bool RunOnServerThread(std::unique_ptr<ServerTask> task);
// Ends the idle threads (at the server's stop).
void RetireIdleServerThreads();

// Starts a detached thread counted in `counter`. The count drops only after
// `body` and everything it captured (the record, with its socket) are gone.
// False when no thread could be started; `body` is gone then too.
template <class Body>
bool StartCountedThread(std::atomic<int>& counter, Body&& body) {
  class Counted final : public ServerTask {
   public:
    Counted(std::atomic<int>& counter, Body&& body) : counter_(counter), body_(std::forward<Body>(body)) {}
    void Run() override {
      try {
        auto local = std::move(*body_);
        body_.reset();
        local();
      } catch (...) {
        // The record went with the unwinding; one failed request must not
        // end the program around the server.
        ReportThreadFailure();
      }
      ReleaseThreadCount(counter_);
      released_ = true;
    }
    ~Counted() override {
      if (released_) return;
      body_.reset();
      ReleaseThreadCount(counter_);
    }

   private:
    std::atomic<int>& counter_;
    std::optional<std::decay_t<Body>> body_;
    bool released_ = false;
  };
  counter.fetch_add(1);
  std::unique_ptr<Counted> task;
  try {
    task = std::make_unique<Counted>(counter, std::forward<Body>(body));
  } catch (const std::bad_alloc&) {
    ReleaseThreadCount(counter);
    return false;
  }
  return RunOnServerThread(std::move(task));
}

// Waits until no request or response thread is left, at most `limit`.
bool WaitForServerThreads(std::chrono::milliseconds limit);

}  // namespace quon

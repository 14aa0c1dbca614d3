/*
 * Keeps the process-wide state the server threads share: a locked list of open record sockets,
 * counters that a stop waits on, and a pool of idle detached threads. RecordTicket lists its
 * socket and counts the record when built, and undoes both when destroyed. RunOnServerThread hands
 * a task to an idle thread when one is free for it, else starts one; a thread keeps taking queued
 * tasks until it lingers a second without one or is retired.
 */
#include "converter/server/ServerThreads.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/log/Log.h"

namespace quon {
namespace {

struct OpenSocketList {
  std::mutex lock;
  std::vector<int> fds;
};

OpenSocketList& Sockets() {
  static NeverDestroyed<OpenSocketList> list;
  return list.Get();
}

struct ThreadWait {
  std::mutex lock;
  std::condition_variable changed;
};

ThreadWait& Waiting() {
  static NeverDestroyed<ThreadWait> wait;
  return wait.Get();
}

// How long a thread that finished its task waits for another one.
constexpr auto kIdleLinger = std::chrono::seconds(1);

// Tasks handed to idle threads. A task is queued only when an idle thread
// is there for it that has not been promised another one.
struct IdleThreads {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::unique_ptr<ServerTask>> tasks;
  int idle = 0;
  std::uint64_t retirements = 0;
};

IdleThreads& Idle() {
  static NeverDestroyed<IdleThreads> idle;
  return idle.Get();
}

void ServeTasks(std::unique_ptr<ServerTask> task) {
  IdleThreads& pool = Idle();
  for (;;) {
    task->Run();
    task.reset();
    std::unique_lock<std::mutex> guard(pool.lock);
    // The retirement count is read before the wait, so a RetireIdleServerThreads call during the
    // wait ends it even with no task queued.
    const std::uint64_t retirements = pool.retirements;
    ++pool.idle;
    pool.wake.wait_for(guard, kIdleLinger, [&] { return !pool.tasks.empty() || pool.retirements != retirements; });
    --pool.idle;
    // A time-out and a retirement both end the thread only when no task is queued; a queued task
    // is still taken after a retirement.
    if (pool.tasks.empty()) return;
    task = std::move(pool.tasks.front());
    pool.tasks.pop_front();
  }
}

}  // namespace

ServerCounters& Server_counters() {
  static ServerCounters counters;
  return counters;
}

void OpenSockets_add(int fd) {
  const std::lock_guard<std::mutex> guard(Sockets().lock);
  Sockets().fds.push_back(fd);
}

void OpenSockets_remove(int fd) {
  const std::lock_guard<std::mutex> guard(Sockets().lock);
  auto& fds = Sockets().fds;
  const auto at = std::find(fds.begin(), fds.end(), fd);
  // An unlisted descriptor is ignored; only its first entry is removed.
  if (at != fds.end()) fds.erase(at);
}

void OpenSockets_shutdownAll() {
  const std::lock_guard<std::mutex> guard(Sockets().lock);
  // Shutdown, not close: the owners still close their sockets, so no listed number is freed for
  // reuse here.
  for (const int fd : Sockets().fds) ::shutdown(fd, SHUT_RDWR);
}

RecordTicket::RecordTicket(int fd) : fd_(fd) {
  OpenSockets_add(fd_);
  Server_counters().liveRecords.fetch_add(1);
}

RecordTicket::~RecordTicket() {
  OpenSockets_remove(fd_);
  if (!bookmarkFile.empty()) ::unlink(bookmarkFile.c_str());
  if (insideEngine) Server_counters().insideEngine.fetch_sub(1);
  Server_counters().liveRecords.fetch_sub(1);
}

// The dynamic_cast gives null for a missing ticket or one of another type.
RecordTicket* TicketOf(ServerRequest& request) { return dynamic_cast<RecordTicket*>(request.ticket.get()); }

void ReportThreadFailure() {
  log::Console("server thread ended by an error\n");
}

void ReleaseThreadCount(std::atomic<int>& counter) {
  {
    // Lowering the count under the wait lock keeps a waiter from checking the count and then
    // missing this notification.
    const std::lock_guard<std::mutex> guard(Waiting().lock);
    counter.fetch_sub(1);
  }
  Waiting().changed.notify_all();
}

bool RunOnServerThread(std::unique_ptr<ServerTask> task) {
  IdleThreads& pool = Idle();
  {
    const std::lock_guard<std::mutex> guard(pool.lock);
    // A task is queued only while more threads are idle than tasks wait, so each queued task has a
    // thread; with 2 idle and 2 queued, a new thread starts instead.
    if (pool.idle > static_cast<int>(pool.tasks.size())) {
      pool.tasks.push_back(std::move(task));
      pool.wake.notify_one();
      return true;
    }
  }
  try {
    std::thread(ServeTasks, std::move(task)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void RetireIdleServerThreads() {
  IdleThreads& pool = Idle();
  {
    const std::lock_guard<std::mutex> guard(pool.lock);
    ++pool.retirements;
  }
  pool.wake.notify_all();
}

bool WaitForServerThreads(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(Waiting().lock);
  return Waiting().changed.wait_for(guard, limit, [] {
    return Server_counters().requestThreads.load() == 0 && Server_counters().responseThreads.load() == 0;
  });
}

}  // namespace quon

#include "converter/server/ServerThreads.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace quon {
namespace {

struct OpenSocketList {
  std::mutex lock;
  std::vector<int> fds;
};

OpenSocketList& Sockets() {
  static NeverDestroyed<OpenSocketList> list;
  return list.get();
}

struct ThreadWait {
  std::mutex lock;
  std::condition_variable changed;
};

ThreadWait& Waiting() {
  static NeverDestroyed<ThreadWait> wait;
  return wait.get();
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
  if (at != fds.end()) fds.erase(at);
}

void OpenSockets_shutdownAll() {
  const std::lock_guard<std::mutex> guard(Sockets().lock);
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

RecordTicket* TicketOf(ServerRequest& request) { return dynamic_cast<RecordTicket*>(request.ticket.get()); }

void ReportThreadFailure() {
  std::fputs("server thread ended by an error\n", stdout);
  std::fflush(stdout);
}

void ReleaseThreadCount(std::atomic<int>& counter) {
  {
    const std::lock_guard<std::mutex> guard(Waiting().lock);
    counter.fetch_sub(1);
  }
  Waiting().changed.notify_all();
}

bool WaitForServerThreads(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> guard(Waiting().lock);
  return Waiting().changed.wait_for(guard, limit, [] {
    return Server_counters().requestThreads.load() == 0 && Server_counters().responseThreads.load() == 0;
  });
}

}  // namespace quon

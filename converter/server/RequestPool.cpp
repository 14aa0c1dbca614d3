/*
 * Hands requests whose header has been read to a bounded set of request threads. Submit reserves a
 * slot in running_ and starts a counted thread, or queues the request when kMaxRequestThreads are
 * busy. Each thread serves its request, then keeps taking queued ones in arrival order until the
 * queue is empty, and only then gives its slot back. running_ and waiting_ are shared under lock_.
 */
#include "converter/server/RequestPool.h"

#include "converter/server/ServerRun.h"
#include "converter/server/ServerThreads.h"

namespace quon {

void RequestPool::Submit(const std::shared_ptr<ServerRun>& run, ReadRequest request) {
  {
    const std::lock_guard<std::mutex> guard(lock_);
    if (running_ >= kMaxRequestThreads) {
      waiting_.push_back(std::move(request));
      return;
    }
    ++running_;
  }
  const bool started = StartCountedThread(Server_counters().requestThreads,
                                          [this, run, request = std::move(request)]() mutable {
                                            Serve(run, std::move(request));
                                          });
  // The thread never started, so its reserved slot is released; the moved request is not queued.
  if (!started) {
    const std::lock_guard<std::mutex> guard(lock_);
    --running_;
  }
}

void RequestPool::Serve(const std::shared_ptr<ServerRun>& run, ReadRequest request) {
  for (;;) {
    // A stopping server serves nothing more; the records close their sockets.
    if (!run->stop.load()) {
      try {
        Server_requestThread(*run, std::move(request.record), std::move(request.lines));
      } catch (...) {
        // The record went with the unwinding; the thread takes the next one.
        ReportThreadFailure();
      }
    }
    // Frees a record that was not served because of the stop, outside the lock.
    request = {};
    const std::lock_guard<std::mutex> guard(lock_);
    // Checked under the same lock as Submit's count, so a request queued while this thread runs is
    // always picked up before the slot is given back.
    if (waiting_.empty()) {
      --running_;
      return;
    }
    request = std::move(waiting_.front());
    waiting_.pop_front();
  }
}

}  // namespace quon

#pragma once
// A fixed set of worker threads fed from one bounded queue, and the ordered
// fan-out the engines build on it: items are worked on side by side, their
// results come back to the calling thread one by one in item order, so that
// whatever the caller does with them (records, progress, callbacks) happens
// in the same order and on the same thread as without the pool.
//
// The pool joins its workers when it is destroyed, after the queued tasks
// have run. A task must not wait for another task of the same pool.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace quon {

// Threads an engine puts to work: the machine's hardware threads, at most 8,
// at least 1.
unsigned DefaultWorkerCount();

class WorkerPool {
 public:
  // `threads` of 1 or less makes no thread: every task runs at once on the
  // thread that posts it. Otherwise that many workers, and a queue of at
  // most `queueCapacity` waiting tasks.
  explicit WorkerPool(unsigned threads, std::size_t queueCapacity = 64);
  // Runs what is queued, then joins every worker.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Worker threads (0 when tasks run on the posting thread).
  unsigned Workers() const { return unsigned(workers_.size()); }

  // Queues a task, waiting while the queue is full. The task must not throw.
  void Post(std::function<void()> task);

 private:
  void WorkerLoop();

  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable taskReady_;
  std::condition_variable spaceFree_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// One job for the pool that the thread wanting its result may also run:
// Get runs it right there when no worker has taken it yet, so a caller never
// sits waiting for workers that are busy elsewhere or not scheduled, and
// small jobs need no worker at all.
template <typename R>
class PooledJob {
 public:
  // Queues `work`, which then runs once: on a worker, in Get, or never
  // (Cancel).
  static std::shared_ptr<PooledJob> Start(WorkerPool& pool, std::function<R()> work) {
    auto job = std::make_shared<PooledJob>();
    job->work_ = std::move(work);
    pool.Post([job] {
      if (job->Claim()) job->Run();
    });
    return job;
  }

  // The job's result, or its exception.
  R Get() {
    if (Claim()) {
      Run();
    } else {
      std::unique_lock lock(mutex_);
      done_.wait(lock, [this] { return finished_; });
    }
    if (error_) std::rethrow_exception(error_);
    return std::move(*result_);
  }

  // Whether the work has run (Get then returns at once).
  bool Done() {
    std::lock_guard lock(mutex_);
    return finished_;
  }

  // From now on the work is not running and never starts: a job nobody has
  // taken is dropped, one a worker is running is waited for.
  void Cancel() {
    if (Claim()) {
      work_ = nullptr;
      return;
    }
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return finished_; });
  }

 private:
  bool Claim() { return !claimed_.exchange(true); }
  void Run() {
    try {
      result_.emplace(work_());
    } catch (...) {
      error_ = std::current_exception();
    }
    work_ = nullptr;  // what it holds goes with the run that used it
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
  }

  std::function<R()> work_;
  std::atomic<bool> claimed_{false};
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::optional<R> result_;
  std::exception_ptr error_;
};

// Runs produce(i) for every i in [0, count), never more than `window` items
// ahead of the consumer, on the pool and on the calling thread (which takes
// the item it needs next when no worker has), and hands each result to
// consume(i, result) on the calling thread in item order. consume returns
// false to stop early: no further item starts, and the call returns only
// when the items already running have ended (they may use the caller's
// data). Returns whether every item was consumed. An exception from produce
// reaches the caller in item order, from consume at once; either way after
// the running items have ended.
template <typename Produce, typename Consume>
bool RunInOrder(WorkerPool& pool, std::size_t count, std::size_t window, Produce produce,
                Consume consume) {
  using Result = std::invoke_result_t<Produce&, std::size_t>;
  using Job = PooledJob<Result>;
  std::deque<std::shared_ptr<Job>> started;
  // Whatever way this call is left, nothing it started outlives it.
  struct CancelStarted {
    std::deque<std::shared_ptr<Job>>& jobs;
    ~CancelStarted() {
      for (auto& job : jobs) job->Cancel();
    }
  } cancelStarted{started};

  window = std::max<std::size_t>(window, 1);
  std::size_t next = 0;
  for (std::size_t i = 0; i < count; ++i) {
    while (next < count && next < i + window) {
      const std::size_t item = next++;
      started.push_back(Job::Start(pool, [&produce, item] { return produce(item); }));
    }
    Result result = started.front()->Get();
    started.pop_front();
    if (!consume(i, result)) return false;
  }
  return true;
}

}  // namespace quon

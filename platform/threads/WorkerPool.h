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
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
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
  // thread that submits it. Otherwise that many workers, and a queue of at
  // most `queueCapacity` waiting tasks.
  explicit WorkerPool(unsigned threads, std::size_t queueCapacity = 64);
  // Runs what is queued, then joins every worker.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Worker threads (0 when tasks run on the submitting thread).
  unsigned Workers() const { return unsigned(workers_.size()); }

  // Queues a task, waiting while the queue is full. A task's exception is
  // kept in its future, never thrown on a worker.
  template <typename F>
  auto Async(F&& task) -> std::future<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    auto job = std::make_shared<std::packaged_task<R()>>(std::forward<F>(task));
    std::future<R> result = job->get_future();
    Submit([job] { (*job)(); });
    return result;
  }

 private:
  void Submit(std::function<void()> task);
  void WorkerLoop();

  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable taskReady_;
  std::condition_variable spaceFree_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// Runs produce(i) for every i in [0, count) on the pool, never more than
// `window` items ahead of the consumer, and hands each result to
// consume(i, result) on the calling thread in item order. consume returns
// false to stop early: no further item starts, and the call returns only
// when the items already started have ended (they may use the caller's
// data). Returns whether every item was consumed. An exception from produce
// reaches the caller in item order, from consume at once; either way after
// the started items have ended.
template <typename Produce, typename Consume>
bool RunInOrder(WorkerPool& pool, std::size_t count, std::size_t window, Produce produce,
                Consume consume) {
  using Result = std::invoke_result_t<Produce&, std::size_t>;
  std::deque<std::future<Result>> started;
  // Whatever way this call is left, nothing it started outlives it.
  struct WaitForStarted {
    std::deque<std::future<Result>>& futures;
    ~WaitForStarted() {
      for (auto& f : futures)
        if (f.valid()) f.wait();
    }
  } waitForStarted{started};

  window = std::max<std::size_t>(window, 1);
  std::size_t next = 0;
  for (std::size_t i = 0; i < count; ++i) {
    while (next < count && next < i + window) {
      const std::size_t item = next++;
      started.push_back(pool.Async([&produce, item] { return produce(item); }));
    }
    Result result = started.front().get();
    started.pop_front();
    if (!consume(i, result)) return false;
  }
  return true;
}

}  // namespace quon

/*
 * Runs posted tasks on a fixed set of threads fed from one bounded deque: Post waits on spaceFree_
 * while the queue is full, and each worker waits on taskReady_, takes the front task under mutex_
 * and runs it outside the lock. With no workers, Post runs the task on the posting thread.
 */
#include "platform/threads/WorkerPool.h"

namespace quon {

unsigned DefaultWorkerCount() {
  constexpr unsigned kMaxWorkers = 8;
  const unsigned hardware = std::thread::hardware_concurrency();
  // On a 4-thread machine this gives 4 and on 16 it gives 8; hardware_concurrency returns 0 when
  // unknown, which clamps to 1.
  return std::clamp(hardware, 1u, kMaxWorkers);
}

WorkerPool::WorkerPool(unsigned threads, std::size_t queueCapacity)
    : capacity_(std::max<std::size_t>(queueCapacity, 1)) {
  if (threads <= 1) return;
  workers_.reserve(threads);
  try {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { WorkerLoop(); });
  } catch (...) {
    // Fewer threads than asked still make a pool; none at all runs inline.
    if (workers_.empty()) return;
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  taskReady_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void WorkerPool::Post(std::function<void()> task) {
  if (workers_.empty()) {
    task();
    return;
  }
  {
    std::unique_lock lock(mutex_);
    spaceFree_.wait(lock, [this] { return queue_.size() < capacity_; });
    queue_.push_back(std::move(task));
  }
  taskReady_.notify_one();
}

void WorkerPool::WorkerLoop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      taskReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left to run
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    spaceFree_.notify_one();
    task();
  }
}

}  // namespace quon

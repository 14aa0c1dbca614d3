#include "converter/convert/ImageWorkers.h"

#include <mutex>

namespace quon {

namespace {

std::mutex g_mutex;
unsigned g_threads = 0;
std::shared_ptr<WorkerPool> g_pool;

}  // namespace

std::shared_ptr<WorkerPool> ImageWorkers() {
  std::lock_guard lock(g_mutex);
  if (!g_pool) g_pool = std::make_shared<WorkerPool>(g_threads == 0 ? DefaultWorkerCount() : g_threads);
  return g_pool;
}

void SetImageWorkerCount(unsigned threads) {
  std::shared_ptr<WorkerPool> old;
  {
    std::lock_guard lock(g_mutex);
    if (threads == g_threads) return;
    g_threads = threads;
    old = std::move(g_pool);
  }
  // Joined here (or by the last conversion still using it), outside the lock.
}

}  // namespace quon

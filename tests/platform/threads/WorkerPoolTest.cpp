#include "platform/threads/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/WaitUntil.h"

namespace quon {
namespace {

using namespace std::chrono_literals;
using testing::Watchdog;

TEST(WorkerPool, DefaultCountIsTheMachinesCappedAtEight) {
  const unsigned n = DefaultWorkerCount();
  EXPECT_GE(n, 1u);
  EXPECT_LE(n, 8u);
  EXPECT_EQ(n, std::min(std::max(std::thread::hardware_concurrency(), 1u), 8u));
}

// Items finish in any order; the consumer sees them in item order, on its own
// thread, and never more than `window` items are started ahead of it.
TEST(WorkerPool, ResultsComeBackInOrderOnTheCallingThread) {
  Watchdog watchdog("running items in order", 60s);
  for (unsigned threads : {1u, 2u, 8u}) {
    WorkerPool pool(threads);
    constexpr std::size_t kItems = 200, kWindow = 5;
    std::atomic<std::size_t> startedCount{0}, consumedCount{0};
    std::atomic<bool> aheadWithinWindow{true};
    std::vector<std::size_t> seen;
    const auto caller = std::this_thread::get_id();
    bool onCaller = true;
    const bool all = RunInOrder(
        pool, kItems, kWindow,
        [&](std::size_t i) {
          // Started so far, then consumed so far: the second only grows, so
          // the bound holds whenever the window is kept.
          const std::size_t started = ++startedCount;
          if (started > consumedCount.load() + kWindow) aheadWithinWindow = false;
          std::this_thread::sleep_for(std::chrono::microseconds((i * 37) % 200));
          return i * i;
        },
        [&](std::size_t i, std::size_t square) {
          onCaller = onCaller && std::this_thread::get_id() == caller;
          EXPECT_EQ(square, i * i);
          seen.push_back(i);
          ++consumedCount;
          return true;
        });
    EXPECT_TRUE(all);
    EXPECT_TRUE(onCaller) << threads;
    EXPECT_TRUE(aheadWithinWindow.load()) << threads;
    ASSERT_EQ(seen.size(), kItems);
    for (std::size_t i = 0; i < kItems; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_EQ(pool.Workers(), threads > 1 ? threads : 0u);
  }
}

// A consumer that stops: nothing after the window starts, and every started
// item has ended when the call returns (they write to the caller's vector).
TEST(WorkerPool, StoppingWaitsForStartedItemsAndStartsNoMore) {
  Watchdog watchdog("a run stopped by its consumer", 20s);
  WorkerPool pool(4);
  std::vector<int> done(100, 0);
  std::atomic<int> running{0};
  const bool all = RunInOrder(
      pool, done.size(), 8,
      [&](std::size_t i) {
        ++running;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        done[i] = 1;
        --running;
        return 0;
      },
      [&](std::size_t i, int) { return i < 10; });
  EXPECT_FALSE(all);
  EXPECT_EQ(running.load(), 0);
  int started = 0;
  for (int d : done) started += d;
  EXPECT_GE(started, 11);
  EXPECT_LE(started, 11 + 8);
}

// A failing item is reported where it stands in the order: the items before
// it are consumed, the ones after it are not.
TEST(WorkerPool, ExceptionsArriveInItemOrder) {
  Watchdog watchdog("a run with failing items", 20s);
  for (unsigned threads : {1u, 4u}) {
    WorkerPool pool(threads);
    std::vector<std::size_t> consumed;
    EXPECT_THROW(RunInOrder(
                     pool, 50, 6,
                     [](std::size_t i) {
                       if (i == 7 || i == 9) throw std::runtime_error("item");
                       return i;
                     },
                     [&](std::size_t i, std::size_t) {
                       consumed.push_back(i);
                       return true;
                     }),
                 std::runtime_error);
    EXPECT_EQ(consumed, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6})) << threads;
  }
}

TEST(WorkerPool, DestructionRunsQueuedTasksThenJoins) {
  Watchdog watchdog("destroying a pool with queued tasks", 20s);
  std::atomic<int> ran{0};
  {
    WorkerPool pool(2, 4);
    for (int i = 0; i < 40; ++i)
      pool.Post([&ran] {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        ++ran;
      });
  }
  EXPECT_EQ(ran.load(), 40);
}

// With every worker held up elsewhere, the thread that needs a job's result
// runs the job itself; a job nobody took can be dropped.
TEST(WorkerPool, JobsRunOnTheWaitingThreadWhenNoWorkerTakesThem) {
  Watchdog watchdog("jobs on a pool whose workers are held up", 20s);
  std::atomic<bool> ran{false};
  std::atomic<bool> release{false};
  std::atomic<int> blocked{0};
  {
    WorkerPool pool(2);
    // Whatever way the test is left, the held workers go, or the pool's
    // destruction would wait for them.
    struct Release {
      std::atomic<bool>& flag;
      ~Release() { flag = true; }
    } releaseOnExit{release};
    for (int i = 0; i < 2; ++i)
      pool.Post([&] {
        ++blocked;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      });
    ASSERT_TRUE(testing::WaitUntil("both workers held up", 5s, [&] { return blocked.load() == 2; }));

    const auto caller = std::this_thread::get_id();
    auto job = PooledJob<std::thread::id>::Start(pool, [] { return std::this_thread::get_id(); });
    EXPECT_EQ(job->Get(), caller);

    auto dropped = PooledJob<int>::Start(pool, [&ran] {
      ran = true;
      return 1;
    });
    dropped->Cancel();
    release = true;
    auto thrown = PooledJob<int>::Start(pool, []() -> int { throw std::runtime_error("job"); });
    EXPECT_THROW(thrown->Get(), std::runtime_error);
  }
  // The pool is gone, so every task queued on it has been taken and run:
  // the dropped job's turn came and went without its work.
  EXPECT_FALSE(ran.load());
}

}  // namespace
}  // namespace quon

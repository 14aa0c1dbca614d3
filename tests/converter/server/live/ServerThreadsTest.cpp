// The server's counted threads: each body runs on a thread of its own, never
// queued behind a body that blocks; threads are used again; idle ones end at
// the stop.
#include "converter/server/ServerThreads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <set>

#include "LiveServer.h"

namespace quon {
namespace {

using namespace std::chrono_literals;
using testing::SanitizerThreads;
using testing::ThreadCount;
using testing::WaitUntil;

bool Drained(const std::atomic<int>& counter) {
  return WaitUntil([&] { return counter.load() == 0; }, 10s);
}

TEST(ServerThreadsTest, BodiesRunBesideABlockedOneAndThreadsAreUsedAgain) {
  const int before = ThreadCount();
  std::atomic<int> counter{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> blockedStarted;
  ASSERT_TRUE(StartCountedThread(counter, [released, &blockedStarted] {
    blockedStarted.set_value();
    released.wait();
  }));
  blockedStarted.get_future().wait();

  // Twenty bodies one after the other while the first still blocks: each
  // runs (none waits for the blocked one), on fewer threads than bodies.
  // Kernel thread ids: a new thread never has an earlier one's so soon.
  std::set<pid_t> threads;
  std::mutex lock;
  for (int i = 0; i < 20; ++i) {
    std::promise<void> ran;
    auto done = ran.get_future();
    ASSERT_TRUE(StartCountedThread(counter, [&, ran = std::move(ran)]() mutable {
      {
        std::lock_guard guard(lock);
        threads.insert(::gettid());
      }
      ran.set_value();
    }));
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "body " << i << " waited";
  }
  EXPECT_GE(counter.load(), 1);
  release.set_value();
  ASSERT_TRUE(Drained(counter));
  EXPECT_LT(threads.size(), 20u);

  // At the stop the idle threads end (a sanitizer may have started its
  // helper thread meanwhile).
  RetireIdleServerThreads();
  EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= before + SanitizerThreads(); })) << ThreadCount();
}

TEST(ServerThreadsTest, TheCountDropsOnlyAfterTheBodyIsGone) {
  std::atomic<int> counter{0};
  // The body's captures are destroyed before the count drops: a stop that
  // sees zero may free what they pointed to.
  struct Capture {
    std::atomic<int>* counter = nullptr;
    std::atomic<bool>* countedAtDestruction = nullptr;
    ~Capture() {
      if (counter != nullptr) countedAtDestruction->store(counter->load() == 1);
    }
  };
  std::atomic<bool> countedAtDestruction{false};
  auto capture = std::make_unique<Capture>();
  capture->countedAtDestruction = &countedAtDestruction;
  capture->counter = &counter;
  ASSERT_TRUE(StartCountedThread(counter, [owned = std::move(capture)] {}));
  ASSERT_TRUE(Drained(counter));
  EXPECT_TRUE(countedAtDestruction.load());
}

}  // namespace
}  // namespace quon

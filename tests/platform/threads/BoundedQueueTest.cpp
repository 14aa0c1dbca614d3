#include "platform/threads/BoundedQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/ThreadState.h"
#include "tests/support/WaitUntil.h"

namespace quon {
namespace {

using namespace std::chrono_literals;
using testing::ThreadAsleep;
using testing::Watchdog;

// A producer never gets more than `capacity` items ahead, the consumer sees
// them in order, and closing ends both sides.
TEST(BoundedQueue, OrderBoundAndClose) {
  Watchdog watchdog("the queue test", 20s);
  constexpr int kCapacity = 3;
  BoundedQueue<int> queue(kCapacity);
  std::atomic<int> pushed{0};
  // Pops begun: every item the queue let go of is counted here first, so a
  // producer within the bound never has more than this plus the capacity.
  std::atomic<int> popsBegun{0};
  std::atomic<bool> withinBound{true};
  std::atomic<pid_t> producerId{0};
  std::jthread producer([&] {
    producerId = testing::CurrentThreadId();
    for (int i = 0; i < 100; ++i) {
      if (!queue.Push(i)) return;
      if (i + 1 > popsBegun.load() + kCapacity) withinBound = false;
      ++pushed;
    }
  });
  // A failed assertion leaves early: the producer is let go, then joined.
  struct CloseOnExit {
    BoundedQueue<int>& queue;
    ~CloseOnExit() { queue.Close(); }
  } closeOnExit{queue};
  // Full: the fourth push is seen waiting, not merely not yet made.
  ASSERT_TRUE(testing::WaitUntil("the producer waiting on the full queue", 5s,
                                 [&] { return pushed.load() == kCapacity && ThreadAsleep(producerId); }))
      << pushed.load() << " pushed";
  EXPECT_EQ(pushed.load(), kCapacity);
  std::vector<int> seen;
  for (int i = 0; i < 50; ++i) {
    ++popsBegun;
    seen.push_back(*queue.Pop());
  }
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
  queue.Close();  // the producer's waiting push fails
  producer.join();
  EXPECT_TRUE(withinBound.load()) << "the producer got more than " << kCapacity << " items ahead";
  EXPECT_LE(pushed.load(), 50 + kCapacity);
  while (queue.TryPop()) {
  }
  EXPECT_FALSE(queue.Pop().has_value());
  EXPECT_FALSE(queue.Push(7));
}

// TryPop returns at once; Close wakes a consumer that waits on an empty queue.
TEST(BoundedQueue, TryPopNeverWaits) {
  Watchdog watchdog("a pop woken by Close", 20s);
  BoundedQueue<int> queue(2);
  EXPECT_FALSE(queue.TryPop().has_value());
  ASSERT_TRUE(queue.Push(5));
  EXPECT_EQ(queue.TryPop(), 5);
  const pid_t consumer = testing::CurrentThreadId();
  std::atomic<bool> popping{false};
  std::thread closer([&] {
    // Closed only once the consumer is seen asleep in its pop.
    testing::WaitUntil("the consumer waiting on the empty queue", 5s,
                       [&] { return popping.load() && ThreadAsleep(consumer); });
    queue.Close();
  });
  popping = true;
  EXPECT_FALSE(queue.Pop().has_value());
  closer.join();
}

}  // namespace
}  // namespace quon

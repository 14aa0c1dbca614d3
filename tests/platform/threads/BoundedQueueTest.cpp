#include "platform/threads/BoundedQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace quon {
namespace {

// A producer never gets more than `capacity` items ahead, the consumer sees
// them in order, and closing ends both sides.
TEST(BoundedQueue, OrderBoundAndClose) {
  BoundedQueue<int> queue(3);
  std::atomic<int> pushed{0};
  std::thread producer([&] {
    for (int i = 0; i < 100; ++i) {
      if (!queue.Push(i)) return;
      ++pushed;
    }
  });
  while (pushed < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(pushed.load(), 3);  // full: the fourth push waits
  std::vector<int> seen;
  for (int i = 0; i < 50; ++i) seen.push_back(*queue.Pop());
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
  queue.Close();  // the producer's waiting push fails
  producer.join();
  EXPECT_LE(pushed.load(), 53);
  while (queue.TryPop()) {
  }
  EXPECT_FALSE(queue.Pop().has_value());
  EXPECT_FALSE(queue.Push(7));
}

TEST(BoundedQueue, TryPopNeverWaits) {
  BoundedQueue<int> queue(2);
  EXPECT_FALSE(queue.TryPop().has_value());
  ASSERT_TRUE(queue.Push(5));
  EXPECT_EQ(queue.TryPop(), 5);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    queue.Close();
  });
  EXPECT_FALSE(queue.Pop().has_value());  // woken by the close
  closer.join();
}

}  // namespace
}  // namespace quon

// What the engine does with records it cannot answer: at its stop, when the
// server is stopping, and when the client's socket is broken.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "tests/converter/server/FetchTestSupport.h"
#include "tests/support/TimeScale.h"

namespace quon {
namespace {

using testing::EngineHarness;
using testing::PythonOrigin;

TEST(FetchStopTest, StopFreesRunningAndQueuedRecordsWithoutAnswer) {
  PythonOrigin origin;
  EngineHarness engine;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(engine.post(engine.record(origin.url("/p?type=text/plain&body=x&slow=30"))));
  // The three transfers are under way: the origin has sent their headers
  // and holds their bodies.
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(origin.nextHeld(std::chrono::seconds(10) * quon::testing::kTimeScale).empty())
        << "transfer " << i << " never got under way";
  }
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(engine.post(engine.record(origin.url("/p?body=queued"))));
  const auto start = std::chrono::steady_clock::now();
  engine.engine().Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5) * quon::testing::kTimeScale);
  EXPECT_EQ(engine.freedCount() + static_cast<int>(engine.answeredWaiting()), 5);
  EXPECT_GE(engine.freedCount(), 3);
  EXPECT_EQ(engine.socketShutdowns(), 1);

  // After the stop a record comes back to its poster.
  auto late = engine.record(origin.url("/p"));
  EXPECT_FALSE(engine.engine().Post(late));
  EXPECT_NE(late, nullptr);
}

TEST(FetchStopTest, StopFlagAndBrokenClientsGetNoAnswer) {
  PythonOrigin origin;
  EngineHarness engine;
  engine.setStopFlag(true);
  ASSERT_TRUE(engine.post(engine.record(origin.url("/p?type=text/html&body=x"))));
  ASSERT_TRUE(engine.post(engine.record("PDF://x")));
  EXPECT_EQ(engine.next(std::chrono::seconds(2)), nullptr);
  EXPECT_EQ(engine.freedCount(), 2);
  engine.setStopFlag(false);

  // A descriptor that is no open socket (POLLNVAL): freed, not answered.
  auto bad = engine.record(origin.url("/p?type=text/plain&body=x"));
  bad->socket.Reset(1 << 20);
  ASSERT_TRUE(engine.post(std::move(bad)));
  EXPECT_EQ(engine.next(std::chrono::seconds(2)), nullptr);
  EXPECT_EQ(engine.freedCount(), 3);

  // A client that stopped reading still gets its answer started.
  auto slow = engine.fetch(origin.url("/p?type=text/plain&body=x"));
  ASSERT_NE(slow, nullptr);
  EXPECT_EQ(slow->status, 200);
}

TEST(FetchStopTest, ManyParallelFetchesKeepTheirOwnAnswers) {
  PythonOrigin origin;
  EngineHarness engine;
  constexpr int kCount = 40;
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(engine.post(engine.record(origin.url("/p?type=text/plain&body=answer" + std::to_string(i)))));
  }
  std::set<std::string> seen;
  for (int i = 0; i < kCount; ++i) {
    auto r = engine.next();
    ASSERT_NE(r, nullptr);
    const std::string body = testing::OutputText(*r);
    EXPECT_EQ(r->address.substr(r->address.find("body=") + 5), body);
    seen.insert(body);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kCount));
}

}  // namespace
}  // namespace quon

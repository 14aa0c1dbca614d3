// Connections that wait for their request header hold no thread: a thousand
// idle ones never keep a whole request from its answer, and each is closed
// at its own deadline; at the connection limit the ones that have waited
// longest make room, never a client that has sent its whole request.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "LiveServer.h"
#include "converter/server/Server.h"
#include "converter/server/ConnectionLimit.h"
#include "converter/server/ServerThreads.h"
#include "converter/server/ServerTimeouts.h"

namespace {

using namespace quon;
using namespace quon::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kDeadAddress = "http://127.0.0.1:9/nothing";
const std::string kNotFound = "HTTP/1.1 404 NOTFOUND\n\r\n\r";

// Raises this process's descriptor limit towards `wanted`; the limit now.
rlim_t RaiseDescriptorLimit(rlim_t wanted) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur;
}

// When each connection saw the server close it; Clock::time_point{} for
// those still open after `limit`.
std::vector<Clock::time_point> WhenClosed(const std::vector<int>& fds, std::chrono::milliseconds limit) {
  std::vector<Clock::time_point> closed(fds.size());
  std::size_t open = fds.size();
  const auto until = Clock::now() + limit;
  while (open > 0 && Clock::now() < until) {
    std::vector<pollfd> waits;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (closed[i] != Clock::time_point{}) continue;
      waits.push_back({fds[i], POLLIN, 0});
      which.push_back(i);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (::poll(waits.data(), waits.size(), static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0) break;
    const auto now = Clock::now();
    for (std::size_t k = 0; k < waits.size(); ++k) {
      if (waits[k].revents == 0) continue;
      char byte;
      if (::recv(waits[k].fd, &byte, 1, MSG_DONTWAIT) > 0) continue;  // an answer: not what idle ones get
      closed[which[k]] = now;
      --open;
    }
  }
  return closed;
}

class ServerConnectionsTest : public LiveServerTest {
 protected:
  void TearDown() override {
    LiveServerTest::TearDown();
    Server_setConnectionLimit(0);
  }
};

bool Closed(Clock::time_point when) { return when != Clock::time_point{}; }

TEST_F(ServerConnectionsTest, AThousandIdleConnectionsNeverKeepARequestWaiting) {
  constexpr int kIdle = 1000;
  // Both ends of every connection live in this process.
  if (RaiseDescriptorLimit(4096) < 2 * kIdle + 200) GTEST_SKIP() << "too few descriptors allowed";
  constexpr auto kDeadline = 5s;
  Server_timeouts().requestByte = kDeadline;
  Server_timeouts().requestHeader = kDeadline;
  ASSERT_EQ(StartServer(), 0);
  const int descriptors = OpenDescriptorCount();
  const int threads = ThreadCount();

  // Opened in rounds the listen queue can hold, so none waits for a retry.
  // Each was accepted between the two times taken around its connect.
  std::vector<int> idle;
  std::vector<Clock::time_point> connecting, opened;
  while (static_cast<int>(idle.size()) < kIdle) {
    for (int i = 0; i < 100; ++i) {
      connecting.push_back(Clock::now());
      idle.push_back(ConnectToServer());
      opened.push_back(Clock::now());
      ASSERT_GE(idle.back(), 0) << idle.size();
    }
    const int count = static_cast<int>(idle.size());
    ASSERT_TRUE(WaitUntil([count] { return Server_counters().waitingConnections.load() == count; })) << count;
  }
  // No thread waits for them.
  EXPECT_LE(ThreadCount(), threads + SanitizerThreads());

  const auto asked = Clock::now();
  EXPECT_EQ(Exchange(ViewerRequest(kDeadAddress)), kNotFound);
  const auto answered = Clock::now() - asked;
  EXPECT_LT(answered, 1s);
  std::printf("%d idle connections opened in %lld ms; a whole request beside them answered in %lld ms\n", kIdle,
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(opened.back() - opened.front()).count()),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(answered).count()));

  // Each idle one is closed at its deadline, not before.
  const auto closed = WhenClosed(idle, kDeadline + 5s);
  int early = 0, late = 0, open = 0;
  for (std::size_t i = 0; i < closed.size(); ++i) {
    if (!Closed(closed[i])) ++open;
    else if (closed[i] < connecting[i] + kDeadline) ++early;
    else if (closed[i] > opened[i] + kDeadline + 2s) ++late;
  }
  EXPECT_EQ(early, 0);
  EXPECT_EQ(late, 0);
  EXPECT_EQ(open, 0);
  for (const int fd : idle) ::close(fd);

  // Descriptors and threads return to their numbers before.
  EXPECT_TRUE(WaitUntil([&] { return OpenDescriptorCount() == descriptors; }))
      << OpenDescriptorCount() << " descriptors, " << descriptors << " before";
  EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads + SanitizerThreads(); }))
      << ThreadCount() << " threads, " << threads << " before";
}

TEST_F(ServerConnectionsTest, AtTheLimitTheLongestWaitingMakeRoom) {
  Server_setConnectionLimit(20);
  ASSERT_EQ(StartServer(), 0);
  std::vector<int> idle = OpenIdleConnections(20);
  for (int i = 0; i < 5; ++i) idle.push_back(ConnectToServer());
  // The five that waited longest are closed; the others stay.
  const auto closed = WhenClosed(idle, 1s);
  for (std::size_t i = 0; i < idle.size(); ++i) EXPECT_EQ(Closed(closed[i]), i < 5) << i;
  // A whole request is answered; the next longest waiting made room for it.
  EXPECT_EQ(Exchange(ViewerRequest(kDeadAddress)), kNotFound);
  EXPECT_TRUE(Closed(WhenClosed({idle[5]}, 1s)[0]));
  EXPECT_FALSE(Closed(WhenClosed({idle[6]}, 100ms)[0]));
  for (const int fd : idle) ::close(fd);
}

TEST_F(ServerConnectionsTest, AClientThatSentItsWholeRequestIsNeverClosedForOthers) {
  Server_setConnectionLimit(20);
  ASSERT_EQ(StartServer(), 0);
  std::vector<int> idle = OpenIdleConnections(19);
  // A whole request, then a burst of idle connections right behind it.
  const int client = ConnectToServer();
  ASSERT_GE(client, 0);
  const std::string request = ViewerRequest(kDeadAddress);
  ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  for (int i = 0; i < 40; ++i) idle.push_back(ConnectToServer());
  EXPECT_EQ(ReadUntilClosed(client, 10s), kNotFound);
  ::close(client);
  for (const int fd : idle) ::close(fd);
}

}  // namespace

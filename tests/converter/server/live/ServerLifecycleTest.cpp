// The server started and stopped in-process: restarts, a port held by
// someone else, descriptors and threads after a stop, the header deadline.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <thread>

#include "LiveServer.h"
#include "converter/server/Server.h"
#include "converter/server/ServerSettings.h"
#include "converter/server/ServerThreads.h"
#include "converter/server/ServerTimeouts.h"
#include "tests/support/LoopbackPorts.h"
#include "tests/support/TimeScale.h"

namespace {

using namespace quon;
using namespace quon::testing;
using namespace std::chrono_literals;

// An address nothing answers at: every fetch of it ends with nothing delivered.
const std::string kDeadAddress = "http://127.0.0.1:9/nothing";
const std::string kNotFound = "HTTP/1.1 404 NOTFOUND\n\r\n\r";

using ServerLifecycleTest = LiveServerTest;

TEST_F(ServerLifecycleTest, StartProbeStopStartLeavesNothingBehind) {
  // A first round lets the libraries make what they keep for the whole
  // process (a sanitizer's helper thread, the resolver's files).
  ASSERT_EQ(StartServer(), 0);
  EXPECT_EQ(Exchange(ViewerRequest(kDeadAddress)), kNotFound);
  Server_stop();
  // Detached threads end a moment after the stop has counted them out.
  ASSERT_TRUE(WaitUntil([] { return ThreadCount() == 1 + SanitizerThreads(); }));
  const int descriptors = OpenDescriptorCount();
  const int threads = ThreadCount();
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(StartServer(), 0);
    const std::uint16_t port = Server_port();
    EXPECT_EQ(Exchange(ViewerRequest(kDeadAddress)), kNotFound);
    EXPECT_EQ(Server_stop(), 0);
    EXPECT_EQ(Server_port(), 0);
    const int fd = ConnectToPort(port);
    EXPECT_EQ(fd, -1) << "still listening after the stop";
    if (fd >= 0) ::close(fd);
  }
  EXPECT_EQ(Server_stop(), 0);  // a second stop does nothing
  EXPECT_TRUE(WaitUntil([&] { return OpenDescriptorCount() == descriptors && ThreadCount() == threads; }))
      << OpenDescriptorCount() << " descriptors (" << descriptors << " before), " << ThreadCount() << " threads ("
      << threads << " before)";
  EXPECT_EQ(AnswerLog().size(), 3u);
}

TEST_F(ServerLifecycleTest, HeldPortMakesTheStartFail) {
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  const std::uint16_t port = ntohs(address.sin_port);
  const int descriptors = OpenDescriptorCount();
  const int threads = ThreadCount();

  EXPECT_NE(Server_start(nullptr, 0, port), 0);
  // Nothing left running (a sanitizer may have started its helper thread).
  EXPECT_TRUE(WaitUntil([&] {
    return OpenDescriptorCount() == descriptors && ThreadCount() <= threads + SanitizerThreads();
  }));
  ::close(holder);
  ASSERT_EQ(Server_start(nullptr, 0, port), 0);
  EXPECT_EQ(Server_port(), port);
  EXPECT_NE(StartServer(), 0);  // already running
  EXPECT_EQ(Exchange(ViewerRequest(kDeadAddress)), kNotFound);
}

TEST_F(ServerLifecycleTest, ServesWhileTheConvertersPortIsHeld) {
  // A running converter, or a second test run, holds 23876.
  const HeldPort converter(kServerPort);
  ASSERT_EQ(StartServer(), 0);
  EXPECT_EQ(Exchange(ViewerRequest(kDeadAddress)), kNotFound);
}

TEST_F(ServerLifecycleTest, ListensOnLoopbackOnly) {
  ASSERT_EQ(StartServer(), 0);
  const std::string port = std::to_string(Server_port());
  ASSERT_NE(port, "0");
  const std::string listening = RunCommand("ss -Hltn");
  EXPECT_NE(listening.find("127.0.0.1:" + port + " "), std::string::npos) << listening;
  for (const char* everywhere : {"0.0.0.0:", "*:", "[::]:"}) {
    EXPECT_EQ(listening.find(everywhere + port + " "), std::string::npos) << listening;
  }
}

TEST_F(ServerLifecycleTest, TricklingHeaderIsCutOff) {
  Server_timeouts().requestHeader = 500ms;
  ASSERT_EQ(StartServer(), 0);
  const int fd = ConnectToServer();
  ASSERT_GE(fd, 0);
  const auto started = std::chrono::steady_clock::now();
  bool closed = false;
  // One byte every 50 ms: each wait is short, the whole header never ends.
  for (int i = 0; i < 100 * quon::testing::kTimeScale && !closed; ++i) {
    closed = ::send(fd, "x", 1, MSG_NOSIGNAL) != 1 || !ReadUntilClosed(fd, 50ms).empty();
    char probe;
    if (::recv(fd, &probe, 1, MSG_DONTWAIT) == 0) closed = true;
  }
  EXPECT_TRUE(closed);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s * quon::testing::kTimeScale);
  ::close(fd);
  EXPECT_TRUE(AnswerLog().empty());
}

TEST_F(ServerLifecycleTest, StopWakesWaitingConnections) {
  const int descriptors = OpenDescriptorCount();
  ASSERT_EQ(StartServer(), 0);
  const std::vector<int> idle = OpenIdleConnections(10);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Server_stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s * quon::testing::kTimeScale);
  EXPECT_EQ(Server_counters().requestThreads.load(), 0);
  EXPECT_EQ(Server_counters().liveRecords.load(), 0);
  for (const int fd : idle) {
    EXPECT_EQ(ReadUntilClosed(fd, 2s), "");
    ::close(fd);
  }
  EXPECT_TRUE(WaitUntil([&] { return OpenDescriptorCount() == descriptors; }));
}

}  // namespace

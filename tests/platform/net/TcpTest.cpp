// Loopback sockets: where they listen, what a child inherits, bounded closes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>

#include "platform/net/Tcp.h"
#include "tests/support/TimeScale.h"

using namespace quon::net;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(Tcp, ListensOnLoopbackOnlyAndEverySocketClosesOnExec) {
  UniqueFd listener = ListenLoopback(0, 5);
  ASSERT_TRUE(listener.Valid());
  const std::uint16_t port = LocalPort(listener.Get());
  ASSERT_NE(port, 0);
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  ASSERT_EQ(::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  EXPECT_EQ(reinterpret_cast<sockaddr_in&>(address).sin_addr.s_addr, htonl(INADDR_LOOPBACK));

  UniqueFd client = ConnectLoopback(port);
  ASSERT_EQ(WaitReadable(listener.Get(), milliseconds(2000)), WaitResult::kReady);
  UniqueFd server = AcceptConnection(listener.Get());
  ASSERT_TRUE(client && server);
  for (int fd : {listener.Get(), client.Get(), server.Get()}) {
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
  }
  EXPECT_FALSE(::fcntl(server.Get(), F_GETFL) & O_NONBLOCK);

  // A second listener on a taken port fails, SO_REUSEADDR or not.
  EXPECT_FALSE(ListenLoopback(port, 5).Valid());
  EXPECT_EQ(errno, EADDRINUSE);
}

TEST(Tcp, DrainEndsAtThePeersCloseOrAtTheLimit) {
  UniqueFd listener = ListenLoopback(0, 5);
  UniqueFd client = ConnectLoopback(LocalPort(listener.Get()));
  ASSERT_EQ(WaitReadable(listener.Get(), milliseconds(2000)), WaitResult::kReady);
  UniqueFd server = AcceptConnection(listener.Get());

  auto start = Clock::now();
  ShutdownAndDrain(server.Get(), milliseconds(300));  // the client never closes
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, milliseconds(250));
  EXPECT_LT(waited, milliseconds(1000) * quon::testing::kTimeScale);

  ASSERT_TRUE(SendOnce(client.Get(), "left over"));
  client.Reset();
  start = Clock::now();
  ShutdownAndDrain(server.Get(), milliseconds(3000) * quon::testing::kTimeScale);
  EXPECT_LT(Clock::now() - start, milliseconds(500) * quon::testing::kTimeScale);
}

TEST(Tcp, SendToAClosedPeerFailsWithoutASignal) {
  UniqueFd listener = ListenLoopback(0, 5);
  UniqueFd client = ConnectLoopback(LocalPort(listener.Get()));
  ASSERT_EQ(WaitReadable(listener.Get(), milliseconds(2000)), WaitResult::kReady);
  AcceptConnection(listener.Get()).Reset();
  bool failed = false;
  for (int i = 0; i < 100 && !failed; ++i) failed = !SendOnce(client.Get(), "RANGE 1\r\n");
  EXPECT_TRUE(failed);
}

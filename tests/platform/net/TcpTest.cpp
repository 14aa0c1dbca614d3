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
  // Port 0 lets the system pick a free port, which LocalPort reads back.
  UniqueFd listener = ListenLoopback(0, 5);
  ASSERT_TRUE(listener.Valid());
  const std::uint16_t port = LocalPort(listener.Get());
  ASSERT_NE(port, 0);
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  ASSERT_EQ(::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  EXPECT_EQ(reinterpret_cast<sockaddr_in&>(address).sin_addr.s_addr, htonl(INADDR_LOOPBACK));

  UniqueFd client = ConnectLoopback(port);
  // Waiting until the listener is readable means the accept that follows has a connection ready.
  ASSERT_EQ(WaitReadable(listener.Get(), milliseconds(2000)), WaitResult::kReady);
  UniqueFd server = AcceptConnection(listener.Get());
  ASSERT_TRUE(client && server);
  // The listener, the client and the accepted socket all close on exec.
  for (int fd : {listener.Get(), client.Get(), server.Get()}) {
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
  }
  EXPECT_FALSE(::fcntl(server.Get(), F_GETFL) & O_NONBLOCK);

  // A second listener on a taken port fails, SO_REUSEADDR or not.
  EXPECT_FALSE(ListenLoopback(port, 5).Valid());
  // The failed listen leaves EADDRINUSE in errno for the caller.
  EXPECT_EQ(errno, EADDRINUSE);
}

// With nothing pending, a non-blocking listener fails at once with EAGAIN; the time limit is
// scaled by kTimeScale for slow machines.
TEST(Tcp, ANonBlockingListenerSaysAtOnceThatNothingIsPendingAndWhoCalled) {
  UniqueFd listener = Listen({.address = "127.0.0.1", .port = 0, .backlog = 16, .nonBlocking = true});
  ASSERT_TRUE(listener.Valid());
  sockaddr_in peer{};
  const auto start = Clock::now();
  EXPECT_FALSE(AcceptFrom(listener.Get(), peer).Valid());
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_LT(Clock::now() - start, milliseconds(500) * quon::testing::kTimeScale);

  UniqueFd client = ConnectLoopback(LocalPort(listener.Get()));
  ASSERT_EQ(WaitReadable(listener.Get(), milliseconds(2000) * quon::testing::kTimeScale), WaitResult::kReady);
  UniqueFd server = AcceptFrom(listener.Get(), peer);
  ASSERT_TRUE(server.Valid());
  // AcceptFrom fills peer with the client's address.
  EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_TRUE(::fcntl(server.Get(), F_GETFD) & FD_CLOEXEC);
  // A connection is blocking whatever its listener is.
  EXPECT_FALSE(::fcntl(server.Get(), F_GETFL) & O_NONBLOCK);
}

// Listen takes only dotted IPv4 text; a name or an octet above 255 fails with EINVAL.
TEST(Tcp, ListenAddresses) {
  struct Case {
    const char* address;
    bool opens;
    in_addr_t bound;
  } cases[] = {
      {"127.0.0.1", true, htonl(INADDR_LOOPBACK)},
      {"localhost", false, 0},  // a name is no dotted address
      {"127.0.0.300", false, 0},
  };
  for (const Case& c : cases) {
    // Fields not named, such as the backlog, keep their defaults.
    UniqueFd listener = Listen({.address = c.address, .port = 0});
    EXPECT_EQ(listener.Valid(), c.opens) << c.address;
    if (!listener) {
      EXPECT_EQ(errno, EINVAL) << c.address;
      continue;
    }
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    ASSERT_EQ(::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    EXPECT_EQ(address.sin_addr.s_addr, c.bound) << c.address;
  }
}

TEST(Tcp, ConnectWithinReachesAListenerAndReportsARefusal) {
  UniqueFd listener = ListenLoopback(0, 5);
  const std::uint16_t port = LocalPort(listener.Get());
  sockaddr_in address{};
  ASSERT_TRUE(ResolveIPv4("127.0.0.1", port, address));
  const auto never = [] { return false; };
  UniqueFd socket;
  // The predicate always returns false; on success the socket comes back non-blocking and
  // close-on-exec.
  EXPECT_EQ(ConnectWithin(address, milliseconds(2000), milliseconds(50), never, socket), ConnectResult::kConnected);
  ASSERT_TRUE(socket.Valid());
  EXPECT_TRUE(::fcntl(socket.Get(), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(socket.Get(), F_GETFL) & O_NONBLOCK);

  // Nobody listens any more: refused, and the socket given is left alone.
  listener.Reset();
  UniqueFd refused;
  EXPECT_EQ(ConnectWithin(address, milliseconds(2000), milliseconds(50), never, refused), ConnectResult::kFailed);
  EXPECT_FALSE(refused.Valid());

  // A name is looked up (from the hosts file); an empty one is none.
  sockaddr_in named{};
  EXPECT_TRUE(ResolveIPv4("localhost", 80, named));
  EXPECT_EQ(named.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(named.sin_port, htons(80));
  // An empty name resolves to nothing.
  EXPECT_FALSE(ResolveIPv4("", 80, named));
}

TEST(Tcp, DrainEndsAtThePeersCloseOrAtTheLimit) {
  UniqueFd listener = ListenLoopback(0, 5);
  UniqueFd client = ConnectLoopback(LocalPort(listener.Get()));
  ASSERT_EQ(WaitReadable(listener.Get(), milliseconds(2000)), WaitResult::kReady);
  UniqueFd server = AcceptConnection(listener.Get());

  auto start = Clock::now();
  // With the client still open, the drain lasts about its full 300 ms limit.
  ShutdownAndDrain(server.Get(), milliseconds(300));  // the client never closes
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, milliseconds(250));
  EXPECT_LT(waited, milliseconds(1000) * quon::testing::kTimeScale);

  // Data left unread must be drained through before the close is seen.
  ASSERT_TRUE(SendOnce(client.Get(), "left over"));
  client.Reset();
  start = Clock::now();
  ShutdownAndDrain(server.Get(), milliseconds(3000) * quon::testing::kTimeScale);
  // Once the client has closed, the drain ends long before its 3000 ms limit.
  EXPECT_LT(Clock::now() - start, milliseconds(500) * quon::testing::kTimeScale);
}

TEST(Tcp, SendToAClosedPeerFailsWithoutASignal) {
  UniqueFd listener = ListenLoopback(0, 5);
  UniqueFd client = ConnectLoopback(LocalPort(listener.Get()));
  ASSERT_EQ(WaitReadable(listener.Get(), milliseconds(2000)), WaitResult::kReady);
  // The accepted end is closed at once, so the client's sends reach a closed peer.
  AcceptConnection(listener.Get()).Reset();
  bool failed = false;
  // The first sends may still succeed, so it tries up to 100 times; a SIGPIPE would end the test
  // process instead of returning failure.
  for (int i = 0; i < 100 && !failed; ++i) failed = !SendOnce(client.Get(), "RANGE 1\r\n");
  EXPECT_TRUE(failed);
}

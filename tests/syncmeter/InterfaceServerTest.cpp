// The accept loop and its connection threads over real loopback sockets.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <string>

#include "platform/net/Tcp.h"
#include "syncmeter/InterfaceServer.h"
#include "tests/support/TimeScale.h"
#include "tests/syncmeter/RecordingView.h"

using namespace quon::syncmeter;
using quon::syncmeter::test::RecordingView;
using quon::net::UniqueFd;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Reads exactly `size` bytes, or what came before the end or 3 s of silence.
std::string Receive(int fd, std::size_t size) {
  std::string got;
  char buffer[256];
  while (got.size() < size) {
    if (quon::net::WaitReadable(fd, milliseconds(3000)) != quon::net::WaitResult::kReady) break;
    // Asks for no more than is still missing, so bytes after the expected answer stay unread.
    const ssize_t n = ::recv(fd, buffer, std::min(sizeof(buffer), size - got.size()), 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// True only when, within 3 s, the next recv returns 0, an orderly end. Data or silence both count
// as false.
bool SeesEnd(int fd) {
  char byte;
  return quon::net::WaitReadable(fd, milliseconds(3000)) == quon::net::WaitResult::kReady &&
         ::recv(fd, &byte, 1, 0) == 0;
}

// view and state are declared before server, so they are built before it and destroyed after it.
// port is also declared before server, so it is read from the listener before the listener is
// moved into the server.
struct Meter {
  RecordingView view;
  MeterState state;
  std::uint16_t port = 0;
  InterfaceServer server;
  explicit Meter(UniqueFd listener)
      : port(quon::net::LocalPort(listener.Get())), server(std::move(listener), view, state) {
    // Started in the constructor, so tests can connect as soon as a Meter exists.
    server.Start();
  }
};

UniqueFd Listen() {
  // Port 0 lets the system pick a free loopback port, with a backlog of 5.
  UniqueFd listener = quon::net::ListenLoopback(0, 5);
  EXPECT_TRUE(listener.Valid());
  return listener;
}

}  // namespace

TEST(InterfaceServer, ServesEveryConnectionAndClosesOnesAfterExit) {
  Meter meter(Listen());
  UniqueFd first = quon::net::ConnectLoopback(meter.port);
  UniqueFd second = quon::net::ConnectLoopback(meter.port);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(quon::net::SendOnce(first.Get(), "RANGE 3\r\n"));
  EXPECT_EQ(Receive(first.Get(), 4), "OK\r\n");
  ASSERT_TRUE(quon::net::SendOnce(second.Get(), "POSITION 1\r\n"));
  EXPECT_EQ(Receive(second.Get(), 4), "OK\r\n");
  // Both connections are served at the same time and each is counted once.
  EXPECT_EQ(meter.state.connectionCount, 2);

  ASSERT_TRUE(quon::net::SendOnce(first.Get(), "EXIT\r\n"));
  // EXIT on the first connection ends the program, which the view records.
  ASSERT_TRUE(meter.view.WaitForEnd(milliseconds(3000)));
  EXPECT_TRUE(SeesEnd(first.Get())) << "EXIT gets no answer and the connection closes";
  UniqueFd late = quon::net::ConnectLoopback(meter.port);
  ASSERT_TRUE(late.Valid());
  EXPECT_TRUE(SeesEnd(late.Get())) << "a connection after EXIT is closed at once";
  // Still 2: a connection made after EXIT is closed without being counted.
  EXPECT_EQ(meter.state.connectionCount, 2);
}

TEST(InterfaceServer, StopEndsEveryThreadQuicklyEvenInTheMiddleOfALine) {
  Meter meter(Listen());
  UniqueFd quiet = quon::net::ConnectLoopback(meter.port);
  UniqueFd talking = quon::net::ConnectLoopback(meter.port);
  ASSERT_TRUE(quon::net::SendOnce(talking.Get(), "RANGE 2\r\n"));
  EXPECT_EQ(Receive(talking.Get(), 4), "OK\r\n");
  ASSERT_TRUE(quon::net::SendOnce(talking.Get(), "POSITI"));
  // Gives the half line time to reach its connection thread before Stop.
  std::this_thread::sleep_for(milliseconds(50));
  const auto start = Clock::now();
  meter.server.Stop();
  // Stop has to return within 200 ms (scaled), even with one thread idle and one in the middle of
  // a line.
  EXPECT_LT(Clock::now() - start, milliseconds(200) * quon::testing::kTimeScale);
  EXPECT_TRUE(SeesEnd(quiet.Get()));
  EXPECT_TRUE(SeesEnd(talking.Get()));
}

TEST(InterfaceServer, AClientThatSaysNothingIsAskedNothing) {
  Meter meter(Listen());
  UniqueFd silent = quon::net::ConnectLoopback(meter.port);
  // A read time-out passes without an answer or an end.
  EXPECT_EQ(quon::net::WaitReadable(silent.Get(), milliseconds(1200)), quon::net::WaitResult::kTimeout);
  EXPECT_EQ(meter.view.Ends(), 0);
  // Stop then reaches it at its next time-out.
  meter.state.stopRequested = true;
  EXPECT_EQ(Receive(silent.Get(), kCancelReply.size()), kCancelReply);
}

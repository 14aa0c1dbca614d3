// The connection engine over a socketpair: exact bytes both ways, the calls
// the window gets, and how each connection ends.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/Tcp.h"
#include "platform/net/UniqueFd.h"
#include "syncmeter/InterfaceConnection.h"
#include "tests/support/TimeScale.h"
#include "tests/syncmeter/RecordingView.h"

using namespace quon::syncmeter;
using quon::syncmeter::test::RecordingView;
using quon::net::UniqueFd;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// A connected pair of AF_UNIX stream sockets. The engine gets the meter end, and the test plays
// the converter on the peer end. Both ends are closed by UniqueFd.
struct Pair {
  UniqueFd meter, peer;
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    meter.Reset(fds[0]);
    peer.Reset(fds[1]);
  }
};

// Reads until recv reports end of stream or an error. Five seconds of silence is reported as a
// failure and returns what came so far.
std::string ReadToEnd(int fd) {
  std::string all;
  char buffer[4096];
  for (;;) {
    if (quon::net::WaitReadable(fd, milliseconds(5000)) != quon::net::WaitResult::kReady) {
      ADD_FAILURE() << "no end of stream";
      return all;
    }
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) return all;
    all.append(buffer, static_cast<std::size_t>(n));
  }
}

// What the peer received, the view's recorded calls, how many times EndProgram ran, and the
// exiting flag after the engine returned.
struct Outcome {
  std::string replies;
  std::vector<std::string> calls;
  int ends = 0;
  bool exiting = false;
};

// Writes `input`, then ends the peer's sending side, as a converter that
// closes after its lines.
Outcome RunMeter(const std::string& input) {
  Pair pair;
  RecordingView view;
  MeterState state;
  // The engine blocks on the socket, so it runs on its own thread. It captures locals by
  // reference, which is why the thread is joined before they go out of scope.
  std::thread meter([&] { RunInterfaceConnection(pair.meter.Get(), view, state); });
  EXPECT_TRUE(quon::net::SendOnce(pair.peer.Get(), input));
  ::shutdown(pair.peer.Get(), SHUT_WR);
  // Returns once the engine has seen the peer's end of stream and finished.
  meter.join();
  // Closing the meter end lets ReadToEnd see the end of stream. Without it, ReadToEnd would wait
  // out its 5 s and fail.
  pair.meter.Reset();
  Outcome outcome{ReadToEnd(pair.peer.Get()), view.Calls(), view.Ends(), state.exiting};
  return outcome;
}

}  // namespace

// Each case runs on a fresh connection. Traced expectations: "RANGE x" gives SetRange(0);
// 99999999999 is clamped to 2147483647; an empty line gets no reply. The 19999-byte input without
// a line end is answered OK with no call, while the short unterminated "RANGE 1" gets nothing.
TEST(InterfaceConnection, ProtocolTable) {
  const std::string longLine(19999, 'x');
  struct Case {
    std::string input;
    std::string replies;
    std::vector<std::string> calls;
  } cases[] = {
      {"RANGE 10\r\n", "OK\r\n", {"SetRange(10)"}},
      {"RANGE x\r\nPOSITION\r\n", "OK\r\nOK\r\n", {"SetRange(0)", "SetPosition(0)"}},
      {"POSITION -1\r\nPOSITION 0\r\n", "OK\r\nOK\r\n", {"SetPosition(-1)", "SetPosition(0)"}},
      {"URL http://a/b c\r\n", "OK\r\n", {"SetURL(http://a/b c)"}},
      {"URL\r\n", "OK\r\n", {"SetURL()"}},
      {"HELLO\r\n", "OK\r\n", {}},
      {"\r\n", "", {}},
      {"RANGE 5\n\r", "OK\r\n", {"SetRange(5)"}},
      {"\n\r\nRANGE 7\r\n", "OK\r\n", {"SetRange(7)"}},
      {longLine, "OK\r\n", {}},
      {"RANGE 99999999999\r\n", "OK\r\n", {"SetRange(2147483647)"}},
      {"RANGE 1", "", {}},  // no line end before the peer closed
  };
  for (const Case& c : cases) {
    const Outcome outcome = RunMeter(c.input);
    // Only the first 40 characters are shown, so the long-line case does not flood the failure
    // message.
    const std::string shown = c.input.substr(0, 40);
    EXPECT_EQ(outcome.replies, c.replies) << shown;
    EXPECT_EQ(outcome.calls, c.calls) << shown;
    EXPECT_EQ(outcome.ends, 1) << shown << ": the peer's close ends the program";
    EXPECT_FALSE(outcome.exiting) << shown;
  }
}

// Nothing after EXIT is handled: RANGE 9 makes no call, EXIT itself gets no OK, and the exiting
// flag is set.
TEST(InterfaceConnection, ExitEndsAtOnceWithoutAnswer) {
  const Outcome outcome = RunMeter("RANGE 2\r\nEXIT\r\nRANGE 9\r\n");
  EXPECT_EQ(outcome.replies, "OK\r\n");
  EXPECT_EQ(outcome.calls, (std::vector<std::string>{"SetRange(2)"}));
  EXPECT_EQ(outcome.ends, 1);
  EXPECT_TRUE(outcome.exiting);
}

// Both lines and the peer's shutdowns are all in place before the engine starts. The only way it
// can stop after the first command is the failed OK.
TEST(InterfaceConnection, FailedAnswerClosesTheConnection) {
  Pair pair;
  RecordingView view;
  MeterState state;
  ::shutdown(pair.peer.Get(), SHUT_RD);  // the OK cannot be delivered
  ASSERT_TRUE(quon::net::SendOnce(pair.peer.Get(), "RANGE 1\r\nRANGE 2\r\n"));
  ::shutdown(pair.peer.Get(), SHUT_WR);
  std::thread meter([&] { RunInterfaceConnection(pair.meter.Get(), view, state); });
  // Waiting with a limit before join turns a hang into a failure after 3 s instead of blocking the
  // test run.
  ASSERT_TRUE(view.WaitForEnd(milliseconds(3000)));
  meter.join();
  EXPECT_EQ(view.Calls(), (std::vector<std::string>{"SetRange(1)"}));
}

TEST(InterfaceConnection, StopSendsCancelAfterTheNextTimeOutThenCloses) {
  // Idle, and with half a line read when Stop comes: that line is dropped.
  for (const std::string pending : {"", "RANGE 4"}) {
    Pair pair;
    RecordingView view;
    MeterState state;
    std::thread meter([&] { RunInterfaceConnection(pair.meter.Get(), view, state); });
    if (!pending.empty()) {
      ASSERT_TRUE(quon::net::SendOnce(pair.peer.Get(), pending));
    }
    const auto pressed = Clock::now();
    // Set from the test thread while the engine is reading. The engine notices it at its next read
    // time-out, not at once.
    state.stopRequested = true;
    std::string received;
    char buffer[64];
    // The cancel reply may come in pieces, so the loop reads until all of it is there.
    while (received.size() < kCancelReply.size()) {
      ASSERT_EQ(quon::net::WaitReadable(pair.peer.Get(), milliseconds(3000)), quon::net::WaitResult::kReady);
      const ssize_t n = ::recv(pair.peer.Get(), buffer, sizeof(buffer), 0);
      ASSERT_GT(n, 0);
      received.append(buffer, static_cast<std::size_t>(n));
    }
    // The limit allows one read time-out plus the reply, scaled for slow machines.
    EXPECT_LT(Clock::now() - pressed, milliseconds(1300) * quon::testing::kTimeScale);
    EXPECT_EQ(received, kCancelReply);
    // Then the meter's side ends: EOF, and it waits for us to close.
    EXPECT_EQ(ReadToEnd(pair.peer.Get()), "");
    // The meter's side has ended, but EndProgram has not run yet: the engine still waits for the
    // peer to close.
    EXPECT_EQ(view.Ends(), 0);
    pair.peer.Reset();
    ASSERT_TRUE(view.WaitForEnd(milliseconds(1000)));
    meter.join();
    // In the second round, the unfinished "RANGE 4" must make no call.
    EXPECT_TRUE(view.Calls().empty()) << pending;
  }
}

TEST(InterfaceConnection, CloseWaitsAtMostTheDrainLimitForAPeerThatStaysOpen) {
  Pair pair;
  RecordingView view;
  MeterState state;
  state.stopRequested = true;
  const auto start = Clock::now();
  std::thread meter(
      [&] { RunInterfaceConnection(pair.meter.Get(), view, state, {milliseconds(50), milliseconds(300)}); });
  ASSERT_TRUE(view.WaitForEnd(milliseconds(3000)));
  meter.join();
  EXPECT_LT(Clock::now() - start, milliseconds(1500) * quon::testing::kTimeScale);
  // The peer still gets the cancel reply, followed by the end of stream.
  EXPECT_EQ(ReadToEnd(pair.peer.Get()), kCancelReply);
}

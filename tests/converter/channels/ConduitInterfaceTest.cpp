// The progress-window client against a stand-in syncmeter that follows a
// script: normal runs, Stop, and every way the program or its connection can
// fail.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "converter/channels/ConduitInterface.h"
#include "converter/channels/QhttpCancel.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TimeScale.h"
#include "tests/support/WaitUntil.h"

using namespace quon;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

class ConduitInterfaceTest : public ::testing::Test {
 protected:
  // Both set-up and tear-down clear the cancel flag, because WaitForStop also requires
  // QHTTPClient_Cancelled(); a flag left set by an earlier test would otherwise let a stop check
  // pass without this test causing it.
  void SetUp() override { QHTTPClient_SetCancel(0); }
  void TearDown() override { QHTTPClient_SetCancel(0); }

  // The script and the record path go into this process's environment before
  // ConduitInterface_Start, so they are in place before the program is launched.
  std::unique_ptr<ConduitControl> Start(const std::string& script, ConduitOptions options = {}) {
    ::setenv("FAKE_SYNCMETER_SCRIPT", script.c_str(), 1);
    ::setenv("FAKE_SYNCMETER_RECORD", recordPath_.c_str(), 1);
    // An empty program selects FAKE_SYNCMETER, so in the cases below only the /bin/true row runs
    // something other than the scripted program.
    if (options.program.empty()) options.program = FAKE_SYNCMETER;
    return ConduitInterface_Start(options);
  }

  std::string Recorded() {
    // Binary mode keeps each CR LF exactly as received, which the ends_with checks depend on.
    std::ifstream in(recordPath_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Whether the watcher reported a stop within `limit` (scaled).
  static bool WaitForStop(const ConduitControl& block, milliseconds limit) {
    return quon::testing::Within(limit, [&] { return block.stop && QHTTPClient_Cancelled(); });
  }

  quon::testing::TempFolder folder_;
  // This is declared after folder_, so the folder exists before its path is taken here.
  std::string recordPath_ = (folder_.path() / "received").string();
};

}  // namespace

TEST_F(ConduitInterfaceTest, AMissingProgramGivesNull) {
  // The folder is new and empty, so this program path names nothing and the start returns null.
  EXPECT_EQ(ConduitInterface_Start({.program = folder_.path() / "syncmeter"}), nullptr);
  // With no running client, any send returns -1; Stop must also accept null.
  EXPECT_EQ(ConduitInterface_SendPosition(-1), -1) << "nothing to send to";
  ConduitInterface_Stop(nullptr);
}

TEST_F(ConduitInterfaceTest, AProgramThatNeverListensStopsTheTransferAtOnce) {
  // Ends without a line; a malformed line; no line within the wait.
  struct Case {
    std::filesystem::path program;
    std::string script;
    milliseconds within;
  } cases[] = {
      {"/bin/true", "", milliseconds(200)},
      {"", "bad-line", milliseconds(200)},
      {"", "silent", milliseconds(300 + 200)},
  };
  for (const Case& c : cases) {
    // The previous case left the cancel flag set, so each case starts from zero.
    QHTTPClient_SetCancel(0);
    const auto start = Clock::now();
    auto block = Start(c.script, {.program = c.program, .listeningWait = milliseconds(300)});
    ASSERT_NE(block, nullptr) << c.script;
    EXPECT_TRUE(WaitForStop(*block, c.within)) << c.program << c.script;
    // The bound is the case's wait plus 100 ms, scaled; for "silent" that is 300 + 200 + 100 = 600
    // ms.
    EXPECT_LT(Clock::now() - start, (c.within + milliseconds(100)) * quon::testing::kTimeScale) << c.program << c.script;
    // Once stopped, sends fail instead of writing to a dead connection.
    EXPECT_EQ(ConduitInterface_SendRange(1), -1);
    // One still running is ended: its window would stay with nobody to close it.
    const auto stopAt = Clock::now();
    ConduitInterface_Stop(std::move(block));
    EXPECT_LT(Clock::now() - stopAt, milliseconds(500) * quon::testing::kTimeScale) << c.program << c.script;
  }
}

TEST_F(ConduitInterfaceTest, ANormalTransferEndsWithExitAndTheProgramIsReaped) {
  auto block = Start("ok");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ConduitInterface_SendPosition(-1), 0);
  EXPECT_EQ(ConduitInterface_SendRange(3), 0);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(ConduitInterface_SendURLAndPosition("http://a/" + std::to_string(i), i), 0);
  EXPECT_EQ(ConduitInterface_SendURL("a\r\nEXIT"), 0);
  // Every line has had its OK, and the watcher has read them all.
  constexpr std::uint32_t kLinesSent = 2 + 2 * 500 + 1;
  // kLinesSent is 2 + 2 * 500 + 1 = 1003: POSITION, RANGE, 500 URL/POSITION pairs and the last
  // URL. The EXIT that Stop sends comes later and is not counted.
  ASSERT_TRUE(quon::testing::WaitUntil("the watcher reading every OK", milliseconds(5000),
                                       [&] { return block->linesRead >= kLinesSent; }));
  EXPECT_EQ(block->linesRead, kLinesSent);
  EXPECT_EQ(block->stop, 0) << "OK answers never count as a stop";
  // The watcher keeps running after all the answers; only Stop ends it.
  EXPECT_EQ(block->running, 1);
  ConduitInterface_Stop(std::move(block));

  const std::string received = Recorded();
  EXPECT_TRUE(received.starts_with("POSITION -1\r\nRANGE 3\r\nURL http://a/0\r\nPOSITION 0\r\nURL http://a/1\r\n"));
  // The trailing EXIT\r\n is the one sent by Stop.
  EXPECT_TRUE(received.ends_with("URL http://a/499\r\nPOSITION 499\r\nURL a  EXIT\r\nEXIT\r\n")) << received.substr(received.size() - 60);
  EXPECT_EQ(ConduitInterface_SendRange(1), -1) << "stopped";
}

TEST_F(ConduitInterfaceTest, AProgramThatLingersAfterExitIsGoneWhenStopReturns) {
  auto block = Start("linger");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ConduitInterface_SendPosition(-1), 0);
  // The program writes its pid beside the record file, so the test can check it after Stop.
  std::ifstream pidFile(recordPath_ + ".pid");
  pid_t pid = 0;
  ASSERT_TRUE(pidFile >> pid);
  const auto stopAt = Clock::now();
  ConduitInterface_Stop(std::move(block));
  EXPECT_LT(Clock::now() - stopAt, milliseconds(4500) * quon::testing::kTimeScale);
  // Its window would cover the page's next message box.
  EXPECT_NE(::kill(pid, 0), 0) << "still running";
  EXPECT_TRUE(Recorded().ends_with("EXIT\r\n"));
}

TEST_F(ConduitInterfaceTest, CancelBehindManyAnswersIsSeenQuickly) {
  auto block = Start("cancel-after 500");
  ASSERT_NE(block, nullptr);
  // 499 answers go by without a stop, so the CANCEL can only come after the 500th line.
  for (int i = 0; i < 499; ++i) ASSERT_EQ(ConduitInterface_SendPosition(i), 0);
  EXPECT_EQ(block->stop, 0);
  const auto last = Clock::now();
  ASSERT_EQ(ConduitInterface_SendPosition(499), 0);
  EXPECT_TRUE(WaitForStop(*block, milliseconds(500)));
  // The time is measured from the send that triggers CANCEL, not from the start.
  EXPECT_LT(Clock::now() - last, milliseconds(500) * quon::testing::kTimeScale);

  // Stop after CANCEL sends nothing and does not wait.
  ASSERT_TRUE(quon::testing::WaitUntil("the watcher ending after CANCEL", milliseconds(3000),
                                       [&] { return block->running == 0; }));
  const auto stopAt = Clock::now();
  ConduitInterface_Stop(std::move(block));
  EXPECT_LT(Clock::now() - stopAt, milliseconds(1000) * quon::testing::kTimeScale);
  // After CANCEL, Stop neither sends EXIT nor waits for the program.
  EXPECT_FALSE(Recorded().ends_with("EXIT\r\n"));
}

TEST_F(ConduitInterfaceTest, CancelFromAProgramThatNeverClosesStillEnds) {
  auto block = Start("cancel-hang 1");
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(ConduitInterface_SendPosition(0), 0);
  EXPECT_TRUE(WaitForStop(*block, milliseconds(500)));
  // The watcher's wait for the close is bounded.
  EXPECT_TRUE(quon::testing::WaitUntil("the watcher ending without the program's close", milliseconds(3000),
                                       [&] { return block->running == 0; }));
  // Once the watcher has ended, sends return -1.
  EXPECT_EQ(ConduitInterface_SendPosition(1), -1);
  ConduitInterface_Stop(std::move(block));
}

TEST_F(ConduitInterfaceTest, AConnectionDroppedMidTransferIsAStop) {
  // The script drops the connection after three lines, and that alone must raise the stop.
  auto block = Start("drop-after 3");
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ConduitInterface_SendPosition(i), 0);
  EXPECT_TRUE(WaitForStop(*block, milliseconds(500)));
  ConduitInterface_Stop(std::move(block));
}

TEST_F(ConduitInterfaceTest, AProgramThatNeverReadsCannotHoldTheSenders) {
  ConduitOptions options;
  options.sendTimeout = milliseconds(200);
  auto block = Start("never-read", options);
  ASSERT_NE(block, nullptr);
  const std::string url(9000, 'u');
  const auto start = Clock::now();
  int result = 0;
  // With 9000-byte URLs and up to 10000 sends, the socket buffers fill, and the 200 ms send
  // timeout makes a send return -1; the loop stops at the first failure.
  for (int i = 0; i < 10000 && result == 0; ++i) result = ConduitInterface_SendURL(url);
  EXPECT_EQ(result, -1) << "the socket buffers never fill?";
  EXPECT_LT(Clock::now() - start, milliseconds(3000) * quon::testing::kTimeScale);
  EXPECT_TRUE(WaitForStop(*block, milliseconds(500))) << "a lost connection is a stop";
  const auto stopAt = Clock::now();
  ConduitInterface_Stop(std::move(block));
  // Stopping must still finish in bounded time even though the program never read a thing.
  EXPECT_LT(Clock::now() - stopAt, milliseconds(2600) * quon::testing::kTimeScale);
}

// The client drives the real syncmeter: its lines show in the window, EXIT
// ends the program, and Stop pressed in the window reaches the transfer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "converter/channels/ConduitInterface.h"
#include "converter/channels/QhttpCancel.h"
#include "tests/support/TimeScale.h"

using namespace quon;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// waitpid fails with ECHILD only when the process has no child at all. A child still running gives
// 0, and an unreaped exited child gives its pid.
bool NoChildLeft() {
  int status;
  return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// Polls by window name every 50 ms, up to 100 × kTimeScale tries (5 s at scale 1).
bool WaitForWindow() {
  for (int i = 0; i < 100 * quon::testing::kTimeScale; ++i) {
    if (std::system("xwininfo -name 'QuonConduit Progress' >/dev/null 2>&1") == 0) return true;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return false;
}

}  // namespace

TEST(ConduitWithSyncMeter, LinesShowAndExitEndsTheProgram) {
  auto block = ConduitInterface_Start({.program = SYNCMETER_PROGRAM});
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(WaitForWindow()) << "syncmeter's window did not show";
  // Each send returns 0 when syncmeter took the line. A range of 4 and positions 1 and 2 leave the
  // bar partly filled for the screenshot.
  EXPECT_EQ(ConduitInterface_SendPosition(-1), 0);
  EXPECT_EQ(ConduitInterface_SendRange(4), 0);
  EXPECT_EQ(ConduitInterface_SendURLAndPosition("http://www.example.com/channel/news.html", 1), 0);
  EXPECT_EQ(ConduitInterface_SendURLAndPosition("http://www.example.com/channel/sports.html", 2), 0);
  // This pause gives the window time to draw the two lines before it is captured.
  std::this_thread::sleep_for(milliseconds(300));
  const std::filesystem::path screens = std::filesystem::path(QUON_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(screens);
  const std::string shot = "import -window 'QuonConduit Progress' '" + (screens / "syncmeter-5-from-converter.png").string() + "'";
  EXPECT_EQ(std::system(shot.c_str()), 0);
  // Nothing pressed Stop, so the block's stop flag must still be clear.
  EXPECT_EQ(block->stop, 0);

  const auto stopAt = Clock::now();
  // Stop must end the child within 1 s (scaled) and reap it, leaving no child behind.
  ConduitInterface_Stop(std::move(block));
  EXPECT_LT(Clock::now() - stopAt, milliseconds(1000) * quon::testing::kTimeScale) << "EXIT ends syncmeter at once";
  EXPECT_TRUE(NoChildLeft()) << "syncmeter reaped";
}

TEST(ConduitWithSyncMeter, StopInTheWindowReachesTheTransfer) {
  // The cancel flag is cleared first, so a value left from earlier cannot satisfy the wait below.
  QHTTPClient_SetCancel(0);
  auto block = ConduitInterface_Start({.program = SYNCMETER_PROGRAM});
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(WaitForWindow()) << "syncmeter's window did not show";
  EXPECT_EQ(ConduitInterface_SendPosition(-1), 0);
  // Escape, sent to the focused progress window, acts as its Stop.
  ASSERT_EQ(std::system("xdotool search --sync --onlyvisible --name 'QuonConduit Progress' windowfocus --sync key Escape"), 0);
  const auto pressed = Clock::now();
  // Polls every 5 ms until both the block's stop flag and the client's cancel flag are set, giving
  // up after 3 s (scaled). The checks below then require the wait to have taken under 1.5 s.
  while (!(block->stop && QHTTPClient_Cancelled()) && Clock::now() - pressed < milliseconds(3000) * quon::testing::kTimeScale) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_EQ(block->stop, 1);
  EXPECT_EQ(QHTTPClient_Cancelled(), 1);
  EXPECT_LT(Clock::now() - pressed, milliseconds(1500) * quon::testing::kTimeScale) << "CANCEL comes at syncmeter's next read time-out";
  const auto stopAt = Clock::now();
  ConduitInterface_Stop(std::move(block));
  EXPECT_LT(Clock::now() - stopAt, milliseconds(1000) * quon::testing::kTimeScale);
  EXPECT_TRUE(NoChildLeft());
  // The flag is cleared again so later tests start uncancelled.
  QHTTPClient_SetCancel(0);
}

// SIGPIPE is ignored, so writing to a syncmeter that has already closed its end fails with an
// error instead of ending the test process.
int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  // The programs started here connect to the display on their own: it must
  // answer before the first one starts.
  for (int i = 0; i < 100 * quon::testing::kTimeScale && std::system("xwininfo -root >/dev/null 2>&1") != 0; ++i) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

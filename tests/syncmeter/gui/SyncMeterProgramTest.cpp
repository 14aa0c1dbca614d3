// The syncmeter program as a person and the converter meet it: started with
// "--port 0", driven over its socket (socat as an independent client), Stop
// pressed with the keyboard (xdotool), checked from outside (xwininfo, ss).
// The window is captured into <build>/screenshots.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/net/Tcp.h"
#include "platform/process/ChildProcess.h"
#include "platform/syncmeter/syncmeter_protocol.h"
#include "tests/support/TimeScale.h"

namespace fs = std::filesystem;
using quon::net::UniqueFd;
using quon::process::ChildProcess;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

const fs::path kScreens = fs::path(QUON_BINARY_DIR) / "screenshots";

std::string Shell(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

// Reads what arrives within `limit` (scaled), up to `want` bytes or the end.
std::string ReadFor(int fd, milliseconds limit, std::size_t want = SIZE_MAX, bool* ended = nullptr) {
  std::string got;
  const auto deadline = Clock::now() + quon::testing::Scaled(limit);
  char buffer[512];
  while (got.size() < want) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || quon::net::WaitReadable(fd, left) != quon::net::WaitResult::kReady) break;
    const ssize_t n = ::read(fd, buffer, std::min(sizeof(buffer), want - got.size()));
    if (n <= 0) {
      if (ended) *ended = true;
      break;
    }
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

bool SeesEnd(int fd, milliseconds limit = milliseconds(3000)) {
  bool ended = false;
  ReadFor(fd, limit, SIZE_MAX, &ended);
  return ended;
}

bool WindowShown() {
  return Shell("xwininfo -name 'QuonConduit Progress' 2>/dev/null").find("Map State: IsViewable") != std::string::npos;
}

struct Meter {
  std::optional<ChildProcess> process;
  std::uint16_t port = 0;
  std::string firstLine;

  // On a loaded machine the toolkit now and then fails to start ("Unable to
  // initialize GTK+") after the program listened: such a start ends before
  // its window shows, and is made again, a few times.
  explicit Meter(const std::string& port = "0") {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (Start(port) != Started::kEndedBeforeItsWindow) return;
    }
  }
  ~Meter() {
    if (process && !process->Reaped()) {
      process->Signal(SIGKILL);
      process->ReapWithin(quon::testing::Scaled(milliseconds(2000)));
    }
  }
  // The exit code once the program ended within `limit` (scaled), else -1.
  int ExitCodeWithin(milliseconds limit) {
    if (!process->ReapWithin(quon::testing::Scaled(limit))) return -1;
    return WIFEXITED(process->WaitStatus()) ? WEXITSTATUS(process->WaitStatus()) : -1;
  }

 private:
  enum class Started { kWithItsWindow, kWithoutListening, kEndedBeforeItsWindow };
  Started Start(const std::string& portArgument) {
    port = 0;
    process = ChildProcess::Spawn(SYNCMETER_PROGRAM, {"--port", portArgument}, {.pipeStdout = true});
    if (!process) return Started::kWithoutListening;
    bool ended = false;
    std::string out = ReadFor(process->StdoutPipe().Get(), milliseconds(10000), SIZE_MAX, &ended);
    firstLine = out;
    if (!out.starts_with(quon::syncmeter::kListeningPrefix)) return Started::kWithoutListening;
    port = static_cast<std::uint16_t>(std::atoi(out.c_str() + quon::syncmeter::kListeningPrefix.size()));
    for (int i = 0; i < 100 * quon::testing::kTimeScale; ++i) {
      if (WindowShown()) return Started::kWithItsWindow;
      if (process->ReapWithin(milliseconds(50))) return Started::kEndedBeforeItsWindow;
    }
    return Started::kWithItsWindow;  // the test's own wait reports a window that never came
  }
};

bool WaitForWindow() {
  for (int i = 0; i < 100 * quon::testing::kTimeScale; ++i) {
    if (WindowShown()) return true;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return false;
}

void Screenshot(const std::string& name) {
  std::this_thread::sleep_for(milliseconds(300));  // let the window repaint
  fs::create_directories(kScreens);
  const std::string command = "import -window 'QuonConduit Progress' '" + (kScreens / (name + ".png")).string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// False when xdotool failed, which it also does when the window is gone
// before the key is released.
bool PressEscape() {
  return std::system("xdotool search --sync --onlyvisible --name 'QuonConduit Progress' windowfocus --sync key Escape") == 0;
}

}  // namespace

TEST(SyncMeterProgram, DrivenBySocatAndStoppedWithEscape) {
  Meter meter;
  ASSERT_NE(meter.port, 0) << meter.firstLine;
  // Exactly one line on stdout: the pipe ends right after it.
  EXPECT_EQ(meter.firstLine, "LISTENING " + std::to_string(meter.port) + "\n");
  ASSERT_TRUE(WaitForWindow()) << "syncmeter's window did not show";
  const std::string listeners = Shell("ss -ltnH");
  EXPECT_NE(listeners.find("127.0.0.1:" + std::to_string(meter.port) + " "), std::string::npos) << listeners;
  EXPECT_EQ(listeners.find("0.0.0.0:" + std::to_string(meter.port) + " "), std::string::npos) << listeners;
  Screenshot("syncmeter-1-start");

  auto socat = ChildProcess::Spawn("/usr/bin/socat", {"-", "TCP:127.0.0.1:" + std::to_string(meter.port) + ",crlf"},
                                   {.pipeStdin = true, .pipeStdout = true});
  ASSERT_TRUE(socat.has_value());
  const int in = socat->StdinPipe().Get(), out = socat->StdoutPipe().Get();
  const std::string lines =
      "RANGE 10\nPOSITION 5\nURL http://www.example.com/news/2002/handhelds.html?page=2&lang=en\nHELLO\n\n";
  ASSERT_EQ(::write(in, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  EXPECT_EQ(ReadFor(out, milliseconds(5000), 12), "OK\nOK\nOK\nOK\n");
  Screenshot("syncmeter-2-midway");
  const std::string longer = "URL http://www.example.com/" + std::string(120, 'x') + "/index.html\nPOSITION -1\n";
  ASSERT_EQ(::write(in, longer.data(), longer.size()), static_cast<ssize_t>(longer.size()));
  EXPECT_EQ(ReadFor(out, milliseconds(5000), 6), "OK\nOK\n");
  Screenshot("syncmeter-3-long-url-animation");

  EXPECT_TRUE(PressEscape());
  Screenshot("syncmeter-4-after-stop");
  EXPECT_EQ(ReadFor(out, milliseconds(3000), 7), "CANCEL\n");
  EXPECT_TRUE(SeesEnd(out)) << "the program closes after CANCEL";
  EXPECT_EQ(meter.ExitCodeWithin(milliseconds(3000)), 0);
  socat->StdinPipe().Reset();
  socat->ReapWithin(quon::testing::Scaled(milliseconds(2000)));
}

TEST(SyncMeterProgram, ExitEndsTheProgramQuicklyWithoutAnswer) {
  Meter meter;
  ASSERT_NE(meter.port, 0);
  ASSERT_TRUE(WaitForWindow()) << "syncmeter's window did not show";
  UniqueFd client = quon::net::ConnectLoopback(meter.port);
  ASSERT_TRUE(quon::net::SendOnce(client.Get(), "RANGE 3\r\n"));
  EXPECT_EQ(ReadFor(client.Get(), milliseconds(3000), 4), "OK\r\n");
  const auto sent = Clock::now();
  ASSERT_TRUE(quon::net::SendOnce(client.Get(), "EXIT\r\n"));
  const int code = meter.ExitCodeWithin(milliseconds(3000));
  const auto took = Clock::now() - sent;
  EXPECT_EQ(code, 0);
  EXPECT_LT(took, milliseconds(400) * quon::testing::kTimeScale) << std::chrono::duration_cast<milliseconds>(took).count() << " ms";
  bool ended = false;
  EXPECT_EQ(ReadFor(client.Get(), milliseconds(1000), SIZE_MAX, &ended), "");
  EXPECT_TRUE(ended);
}

TEST(SyncMeterProgram, ClientCloseEndsTheProgram) {
  Meter meter;
  ASSERT_NE(meter.port, 0);
  UniqueFd client = quon::net::ConnectLoopback(meter.port);
  ASSERT_TRUE(quon::net::SendOnce(client.Get(), "POSITION 1\r\n"));
  EXPECT_EQ(ReadFor(client.Get(), milliseconds(3000), 4), "OK\r\n");
  client.Reset();
  EXPECT_EQ(meter.ExitCodeWithin(milliseconds(3000)), 0);
}

TEST(SyncMeterProgram, StopWhileALineIsBeingReadStillEndsCleanly) {
  Meter meter;
  ASSERT_NE(meter.port, 0);
  ASSERT_TRUE(WaitForWindow()) << "syncmeter's window did not show";
  UniqueFd client = quon::net::ConnectLoopback(meter.port);
  ASSERT_TRUE(quon::net::SendOnce(client.Get(), "POSITION 1\r\nRANGE"));
  EXPECT_EQ(ReadFor(client.Get(), milliseconds(3000), 4), "OK\r\n");
  EXPECT_TRUE(PressEscape());
  EXPECT_EQ(ReadFor(client.Get(), milliseconds(3000), 8), "CANCEL\r\n");
  EXPECT_TRUE(SeesEnd(client.Get()));
  const auto closed = Clock::now();
  client.Reset();
  EXPECT_EQ(meter.ExitCodeWithin(milliseconds(3000)), 0);
  const auto took = Clock::now() - closed;
  EXPECT_LT(took, milliseconds(400) * quon::testing::kTimeScale) << std::chrono::duration_cast<milliseconds>(took).count() << " ms";
}

TEST(SyncMeterProgram, EscapeWithNobodyConnectedEndsTheProgram) {
  Meter meter;
  ASSERT_NE(meter.port, 0);
  ASSERT_TRUE(WaitForWindow()) << "syncmeter's window did not show";
  PressEscape();  // the window may close before the key comes up
  EXPECT_EQ(meter.ExitCodeWithin(milliseconds(3000)), 0);
}

// A port already taken is a failure the caller can see: a status other than
// 0, and the reason on stderr.
TEST(SyncMeterProgram, ASecondCopyOnTheSamePortEndsAtOnceWithAFailure) {
  Meter first;
  ASSERT_NE(first.port, 0);
  const std::string port = std::to_string(first.port);
  const fs::path errors = fs::temp_directory_path() / ("syncmeter-taken-" + std::to_string(::getpid()));
  const std::string outputAndStatus = Shell("timeout 10 '" + std::string(SYNCMETER_PROGRAM) + "' --port " + port +
                                            " 2>'" + errors.string() + "'; echo $?");
  EXPECT_EQ(outputAndStatus, "1\n") << "no LISTENING line, and the status of a failure";
  EXPECT_EQ(Shell("cat '" + errors.string() + "'"),
            "syncmeter: cannot listen on 127.0.0.1:" + port + ": Address already in use\n");
  fs::remove(errors);
  // The first one is still there and serving.
  UniqueFd client = quon::net::ConnectLoopback(first.port);
  ASSERT_TRUE(quon::net::SendOnce(client.Get(), "RANGE 1\r\n"));
  EXPECT_EQ(ReadFor(client.Get(), milliseconds(3000), 4), "OK\r\n");
}

// A mistyped option opens no window (and takes no port): the usage line, and
// the status of a usage error.
TEST(SyncMeterProgram, AnUnknownOptionPrintsTheUsageLineAndEnds) {
  const fs::path out = fs::temp_directory_path() / ("syncmeter-usage-" + std::to_string(::getpid()));
  for (const std::string arguments : {"--help", "-x", "extra", "--port", "--port 2000 --verbose", "--port 99999"}) {
    const std::string status = Shell("timeout 10 '" + std::string(SYNCMETER_PROGRAM) + "' " + arguments + " >'" +
                                     out.string() + ".1' 2>'" + out.string() + ".2'; echo $?");
    EXPECT_EQ(status, "2\n") << arguments;
    EXPECT_EQ(Shell("cat '" + out.string() + ".1'"), "") << arguments;
    EXPECT_EQ(Shell("cat '" + out.string() + ".2'"),
              "syncmeter: usage: syncmeter [--port N] [--owner WINDOW]  (N from 0 to 65535, 0 picks a free port)\n")
        << arguments;
  }
  fs::remove(out.string() + ".1");
  fs::remove(out.string() + ".2");
}

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  // The programs started here connect to the display on their own: it must
  // answer before the first one starts.
  for (int i = 0; i < 100 * quon::testing::kTimeScale && std::system("xwininfo -root >/dev/null 2>&1") != 0; ++i) {
    std::this_thread::sleep_for(milliseconds(50));
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

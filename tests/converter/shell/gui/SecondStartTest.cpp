// Several starts of the program, as a desktop user makes them (under a
// window manager, openbox): a second start hands its arguments to the
// running program, which comes to the front and opens them, and ends without
// a window of its own; arguments that arrive while a dialog is open wait for
// it. When several programs run all the same (the running one could not
// answer), the ones still running stay reachable through the hand-off socket
// whichever ends first. Screens are captured into <build>/screenshots.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "converter/channels/ui/URLControlPage.h"
#include "converter/convert/ui/ImageControlPage.h"
#include "converter/sheet/AboutDialog.h"
#include "converter/sheet/ConverterSheet.h"
#include "converter/sheet/FileTarget.h"
#include "converter/shell/ConverterApp.h"
#include "platform/handoff/HandoffProtocol.h"
#include "platform/handoff/UnixSocket.h"
#include "platform/hotsync/HotSyncFolder.h"
#include "platform/hotsync/InstallAide.h"
#include "tests/support/TimeScale.h"
#include "tests/support/UnixSocketFile.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/WindowManager.h"
#include "tests/support/WxGuiTest.h"

extern char** environ;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quon::testing::gui;
using namespace quon::shell;
using namespace quon::sheet;
using namespace quon::channels::ui;

namespace {

fs::path gWork;
const std::string kProgram = std::string(QUON_BINARY_DIR) + "/converter/shell/quonconverter";

std::string Text(const wxString& s) { return std::string(s.utf8_str()); }

struct SecondStart {
  int status = -1;
  double seconds = 0;
};

// The real program started in `folder` with `arguments` and no display: it
// can only succeed by handing them over.
SecondStart RunSecondStart(const fs::path& folder, const std::vector<std::string>& arguments) {
  std::string command = "cd '" + folder.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY timeout " +
                        std::to_string(30 * quon::testing::kTimeScale) + " '" + kProgram + "'";
  for (const std::string& a : arguments) command += " '" + a + "'";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system((command + " 2>/dev/null").c_str());
  SecondStart result;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The processes of the built program now running (ended ones not counted).
std::vector<pid_t> RunningConverters() {
  std::vector<pid_t> pids;
  std::error_code error;
  const fs::path program = fs::canonical(kProgram, error);
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;
    if (fs::read_symlink(entry.path() / "exe", unreadable) == program && !unreadable) {
      pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return pids;
}

pid_t Spawn(std::vector<std::string> command) {
  std::vector<char*> argv;
  for (auto& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

TEST(SecondStart, HandsItsArgumentsToTheRunningProgramWhichComesToTheFront) {
  WindowManager manager;
  ASSERT_TRUE(WindowManager::Running()) << "openbox did not start";
  const fs::path pictures = gWork / "pictures";
  fs::create_directories(pictures);
  ASSERT_EQ(std::system(("convert -size 120x90 gradient:green-white '" + (pictures / "second.png").string() + "'").c_str()), 0);
  const std::uint32_t bob = *quon::hotsync::InstallAide(gWork / "hotsync").GetUserIDFromName("Bob");

  bool ran = false;
  CConverterApp::SetStartupHook([&](CConverterApp& app) {
    ran = true;
    CQuonConverterSheet* sheet = app.Sheet();
    CURLControlPage* urlPage = app.UrlPage();
    ASSERT_TRUE(WaitFor([] { return ShownTopLevelWindows() == 1; }, 3000, "the splash going"));
    const auto sheetWindow = MainWindowOf(::getpid());
    ASSERT_TRUE(sheetWindow);
    EXPECT_EQ(sheet->ActivePageIndex(), kImagePage);
    EXPECT_EQ(Text(urlPage->Users()->GetStringSelection()), "Alice");

    // Another program's window in front of ours.
    quon::testing::ChildProcess cover({"xmessage", "-geometry", "900x700+0+0", "another program"}, true);
    ASSERT_TRUE(WaitFor([] { return !VisibleWindows("^xmessage$").empty(); }, 10000, "another program's window"));
    std::system("xdotool search --onlyvisible --name '^xmessage$' windowactivate --sync >/dev/null 2>&1");
    ASSERT_NE(ActiveWindow(), sheetWindow);

    // A picture in the second start's own folder, the URL page, an address
    // and a user: all opened here, and the second start ends.
    std::atomic<bool> done{false};
    SecondStart second;
    std::thread starter([&] {
      second = RunSecondStart(pictures, {"second.png", "-c", "-a", "http://example.com/handed", "-u",
                                         std::to_string(bob)});
      done = true;
    });
    WaitFor([&] { return done.load(); }, 40000, "the end of the second start");
    starter.join();
    EXPECT_EQ(second.status, 0) << "the second start did not hand its arguments over";
    EXPECT_LT(second.seconds, 10 * quon::testing::kTimeScale);
    if (!WaitFor([&] { return Text(app.ImagePage()->PathLabel()->GetLabel()) == (pictures / "second.png").string(); },
                 10000, "the handed picture opening")) {
      ADD_FAILURE() << "the image page shows " << Text(app.ImagePage()->PathLabel()->GetLabel());
    }
    WaitFor([&] { return !app.Controller()->IsBusy(); }, 10000, "the end of the busy spell");
    EXPECT_EQ(sheet->ActivePageIndex(), kUrlPage);
    EXPECT_EQ(Text(urlPage->AddressField()->GetValue()), "http://example.com/handed");
    EXPECT_EQ(Text(urlPage->Users()->GetStringSelection()), "Bob");
    EXPECT_EQ(urlPage->Model().CurrentUserName(), "Bob");
    WaitFor([&] { return ActiveWindow() == sheetWindow; }, 5000, "the window coming to the front");
    ASSERT_FALSE(StackingOrder().empty());
    EXPECT_EQ(StackingOrder().back(), sheetWindow);
    Screenshot("second-start-1-opened");

    // While a dialog of ours is open, the arguments wait for it to close.
    done = false;
    bool waited = false;
    sheet->CallAfter([&] {
      // Inside the About box's own loop.
      std::thread later([&] {
        second = RunSecondStart(pictures, {"-i", "-a", "http://example.com/later"});
        done = true;
      });
      WaitFor([&] { return done.load(); }, 40000, "the end of the start under the About box");
      later.join();
      EXPECT_EQ(second.status, 0);
      waited = Text(urlPage->AddressField()->GetValue()) == "http://example.com/handed" &&
               sheet->ActivePageIndex() == kUrlPage;
      Screenshot("second-start-2-waiting-for-the-about-box");
      for (wxWindow* w : wxTopLevelWindows) {
        if (auto* about = dynamic_cast<CAboutDlg*>(w)) about->EndModal(wxID_OK);
      }
    });
    sheet->ShowAbout();
    EXPECT_TRUE(waited) << "the arguments were opened under the About box";
    WaitFor([&] { return Text(urlPage->AddressField()->GetValue()) == "http://example.com/later"; }, 10000,
            "the waiting address opening after the About box");
    EXPECT_EQ(sheet->ActivePageIndex(), kImagePage);

    // A second start for another user asks whether to drop Bob's unsaved
    // lists; while that question is open, a further start is answered at
    // once and ends without a window of its own, and what it handed over
    // opens once the question is answered.
    const std::uint32_t alice = *quon::hotsync::InstallAide(gWork / "hotsync").GetUserIDFromName("Alice");
    urlPage->Model().ToggleSync(std::string("http://example.com/unsaved"));
    done = false;
    SecondStart forAlice;
    std::size_t windowsUnderQuestion = 0;
    std::thread asker([&] {
      std::thread first([&] { forAlice = RunSecondStart(pictures, {"-u", std::to_string(alice)}); });
      std::vector<unsigned long> boxes;
      if (quon::testing::Within(10s, [&] { return !(boxes = VisibleWindows("^Confirm$")).empty(); })) {
        second = RunSecondStart(pictures, {"-c", "-a", "http://example.com/after-question"});
        windowsUnderQuestion = VisibleWindows("^Quon Converter$").size();
        CaptureScreen("second-start-3-under-a-question");
        // "Yes", a real click: the right-hand button.
        const WindowRect box = WindowGeometry(boxes.front()).value_or(WindowRect{});
        CommandOutput("xdotool mousemove --window " + std::to_string(boxes.front()) + " " +
                      std::to_string(box.width * 3 / 4) + " " + std::to_string(box.height - 20) +
                      " click 1 2>/dev/null");
      }
      first.join();
      done = true;
    });
    WaitFor([&] { return done.load(); }, 60000, "the starts under the question");
    asker.join();
    EXPECT_EQ(forAlice.status, 0);
    EXPECT_EQ(second.status, 0) << "the second start was not taken while the question was open";
    EXPECT_LT(second.seconds, 5 * quon::testing::kTimeScale);
    EXPECT_EQ(windowsUnderQuestion, 1u);
    WaitFor([&] { return Text(urlPage->AddressField()->GetValue()) == "http://example.com/after-question"; }, 10000,
            "the address handed under the question opening");
    EXPECT_EQ(urlPage->Model().CurrentUserName(), "Alice");
    EXPECT_EQ(sheet->ActivePageIndex(), kUrlPage);
    if (sheet->IsModal()) sheet->EndModal(0);
  });
  wxApp::SetInstance(new CConverterApp({}));
  EXPECT_EQ(RunWxEntry({}), 0);
  EXPECT_TRUE(ran);
}

// Ten starts at the same moment with no program running, by hand or through
// the browser helper (as a burst of clicks on the browser's button): one
// window, and every other start hands its address over and ends.
TEST(SecondStart, TenStartsAtOnceOpenOneWindow) {
  WindowManager manager;
  ASSERT_TRUE(WindowManager::Running()) << "openbox did not start";
  const std::string helper = std::string(QUON_BINARY_DIR) + "/browserhelper/quonconverter-browserhelper";
  ::setenv("QUON_CONVERTER_PROGRAM", kProgram.c_str(), 1);
  for (const bool throughHelper : {false, true}) {
    const char* path = throughHelper ? "browser helper" : "program";
    ASSERT_TRUE(RunningConverters().empty()) << path;
    std::vector<pid_t> starts;
    for (int i = 0; i < 10; ++i) {
      const std::string address = "http://example.com/burst" + std::to_string(i);
      starts.push_back(throughHelper ? Spawn({helper, "--handoff", address}) : Spawn({kProgram, "-c", "-a", address}));
      ASSERT_GT(starts.back(), 0);
    }
    // Every helper ends, and every program but the one with the window.
    std::vector<int> statuses;
    const bool settled = quon::testing::Within(
        40s, [&] {
          for (pid_t& pid : starts) {
            int status = 0;
            if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
              statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
              pid = -1;
            }
          }
          return statuses.size() >= (throughHelper ? 10u : 9u) && RunningConverters().size() == 1 &&
                 VisibleWindows("^Quon Converter$").size() == 1;
        });
    Screenshot(std::string("second-start-5-ten-starts-") + (throughHelper ? "helper" : "program"));
    EXPECT_TRUE(settled) << path << ": " << RunningConverters().size() << " programs, "
                         << VisibleWindows("^Quon Converter$").size() << " windows";
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 0), static_cast<long>(statuses.size()))
        << path << ": a start did not hand its address over";
    // The programs this test started, by pid: the helpers' are no children.
    for (pid_t pid : RunningConverters()) ::kill(pid, SIGTERM);
    {
      SCOPED_TRACE(path);
      for (pid_t pid : starts) {
        if (pid > 0) TerminateAndReap(pid);
      }
    }
    EXPECT_TRUE(quon::testing::Within(20s, [] { return RunningConverters().empty(); })) << path;
  }
  ::unsetenv("QUON_CONVERTER_PROGRAM");
}

// Answers every request "ERR" and takes no lock, as a program too busy to
// answer: every start then opens a window of its own.
class RefusingListener {
 public:
  explicit RefusingListener(const fs::path& path) : path_(path), fd_(quon::testing::BindUnixSocket(path, 16)) {
    if (fd_ < 0) return;
    thread_ = std::thread([this] {
      for (;;) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;  // shut down
        std::string line;
        quon::handoff::ReadLine(client, line, 8192, std::chrono::milliseconds(500));
        quon::handoff::SendAll(client, "ERR\n");
        ::close(client);
      }
    });
  }
  ~RefusingListener() { Stop(); }
  bool Bound() const { return fd_ >= 0; }
  void Stop() {
    if (!thread_.joinable()) return;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    fs::remove(path_);
  }

 private:
  fs::path path_;
  int fd_ = -1;
  std::thread thread_;
};

// The program that answers on the socket, and whether it took an address.
struct Answer {
  pid_t pid = -1;
  bool accepted = false;
};

Answer AskSocket(const fs::path& socket) {
  Answer answer;
  const int fd = quon::handoff::ConnectUnix(socket, quon::testing::Scaled(std::chrono::milliseconds(2000)));
  if (fd < 0) return answer;
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) answer.pid = peer.pid;
  std::string reply;
  answer.accepted = quon::handoff::SendAll(fd, "URL http://example.com/asked\n") &&
                    quon::handoff::ReadLine(fd, reply, 16, quon::testing::Scaled(std::chrono::seconds(15))) && reply == "OK";
  ::close(fd);
  return answer;
}

// Waits until one of `running` answers, and says which.
Answer WaitForAnswer(const fs::path& socket, const std::vector<pid_t>& running) {
  Answer answer;
  quon::testing::Within(10s, [&] {
    answer = AskSocket(socket);
    return answer.accepted && std::find(running.begin(), running.end(), answer.pid) != running.end();
  });
  return answer;
}

void End(pid_t pid) { TerminateAndReap(pid, std::chrono::seconds(10)); }

TEST(SecondStart, ProgramsStillRunningStayReachableWhicheverEnds) {
  const auto socket = quon::handoff::DefaultSocketPath();
  ASSERT_TRUE(socket);
  ASSERT_TRUE(quon::handoff::PrepareSocketFolder(socket->parent_path()));
  RefusingListener busy(*socket);
  ASSERT_TRUE(busy.Bound());

  std::vector<pid_t> running;
  for (int i = 0; i < 3; ++i) {
    std::string program = kProgram;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, kProgram.c_str(), nullptr, nullptr, argv, environ), 0);
    running.push_back(pid);
  }
  for (pid_t pid : running) {
    ASSERT_TRUE(quon::testing::Within(30s, [pid] { return MainWindowOf(pid).has_value(); }))
        << "program " << pid << " shows no window";
  }
  // For the picture only: each shows its main window and nothing else.
  quon::testing::Within(10s, [&] {
    return std::all_of(running.begin(), running.end(), [](pid_t pid) {
      return CommandOutput("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null | wc -l") ==
             "1\n";
    });
  });
  Screenshot("second-start-3-three-programs");
  busy.Stop();

  // One of the three serves the socket now.
  Answer answer = WaitForAnswer(*socket, running);
  ASSERT_TRUE(answer.accepted) << "nobody took the socket over";
  const pid_t serving = answer.pid;

  // One that does not serve it ends: the serving one stays reachable.
  const pid_t other = running[0] == serving ? running[1] : running[0];
  End(other);
  std::erase(running, other);
  answer = AskSocket(*socket);
  EXPECT_TRUE(answer.accepted);
  EXPECT_EQ(answer.pid, serving);

  // The serving one ends: the last one takes over.
  End(serving);
  std::erase(running, serving);
  answer = WaitForAnswer(*socket, running);
  EXPECT_TRUE(answer.accepted) << "the last program cannot be reached";
  EXPECT_EQ(answer.pid, running.at(0));
  End(running.at(0));
  EXPECT_FALSE(fs::exists(*socket)) << "the last program leaves no socket behind";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  wxSetAssertHandler(FailOnAssert);
  gWork = fs::temp_directory_path() / ("quon-second-" + std::to_string(getpid()));
  fs::remove_all(gWork);
  SetUpProgramEnvironment(gWork);
  std::string error;
  for (const char* user : {"Bob", "Alice"}) {
    if (!quon::hotsync::AddHotSyncUser(gWork / "hotsync", user, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  const int result = RUN_ALL_TESTS();
  fs::remove_all(gWork);
  return result;
}

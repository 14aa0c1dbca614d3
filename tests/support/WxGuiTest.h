#pragma once
// Helpers for tests that drive the program's real windows under Xvfb: a wx
// assert fails the test, screenshots go to <build>/screenshots, events are
// pumped until a condition holds, buttons are pressed as a click would, and
// the real program is started in a test's own home.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/handoff/HandoffProtocol.h"
#include "tests/support/TimeScale.h"
#include "tests/support/WaitUntil.h"

extern char** environ;

namespace quon::testing::gui {

using quon::testing::Scaled;

inline void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                         const wxString& msg) {
  ADD_FAILURE() << "wx assert " << cond.utf8_str() << " in " << func.utf8_str() << " at " << file.utf8_str()
                << ":" << line << ": " << msg.utf8_str();
}

// The whole virtual screen as <build>/screenshots/<name>.png, as it is now;
// from any thread.
inline void CaptureScreen(const std::string& name) {
  const std::filesystem::path screens = std::filesystem::path(QUON_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(screens);
  const std::string command = "import -window root '" + (screens / (name + ".png")).string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// CaptureScreen after our windows have had a moment to paint; on the
// window thread.
inline void Screenshot(const std::string& name) {
  if (wxTheApp != nullptr) {
    for (int i = 0; i < 5; ++i) {
      wxTheApp->Yield(true);
      wxMilliSleep(20);
    }
  }
  CaptureScreen(name);
}

// Pumps events until done(); on a time-out (the limit is scaled for slow
// builds) the test fails with "`what` did not happen" and false is returned,
// for the caller to stop where going on makes no sense.
inline bool WaitFor(const std::function<bool()>& done, int milliseconds, const std::string& what) {
  const auto limit = Scaled(std::chrono::milliseconds(milliseconds));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << what << " did not happen within " << limit.count() << " ms";
      return false;
    }
    wxTheApp->Yield(true);
    wxMilliSleep(5);
  }
  return true;
}

// Top-level windows on screen (the program also keeps hidden ones, such as
// the URL page's Legend window).
inline int ShownTopLevelWindows() {
  int shown = 0;
  for (const wxWindow* w : wxTopLevelWindows) shown += w->IsShown() ? 1 : 0;
  return shown;
}

inline void Click(wxWindow* window) {
  wxCommandEvent event(wxEVT_BUTTON, window->GetId());
  event.SetEventObject(window);
  window->GetEventHandler()->ProcessEvent(event);
}

inline std::string Label(wxWindow* window) { return std::string(window->GetLabel().utf8_str()); }

// Runs the wx application already set with wxApp::SetInstance as if the
// program had been started with `arguments`; its exit status.
inline int RunWxEntry(std::vector<std::string> arguments) {
  std::string programName = "quonconverter";
  std::vector<char*> argv = {programName.data()};
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(argv.size()) - 1;
  return wxEntry(argc, argv.data());
}

// Points everything the program keeps per user into `work`: home, settings,
// state (the server's logs), the hand-off socket and the HotSync folder.
inline void SetUpProgramEnvironment(const std::filesystem::path& work) {
  std::filesystem::create_directories(work / "run");
  std::filesystem::permissions(work / "run", std::filesystem::perms::owner_all);
  ::setenv("HOME", work.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (work / "state").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (work / "run").c_str(), 1);
  ::setenv("QUON_HOTSYNC_ROOT", (work / "hotsync").c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
}

// Ends `pid` with SIGTERM and reaps it; a program that ignores the signal
// for the scaled limit fails the test and is killed.
inline void TerminateAndReap(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  ::kill(pid, SIGTERM);
  int status = 0;
  const bool ended = quon::testing::Within(limit, [&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  if (ended) return;
  ADD_FAILURE() << "program " << pid << " did not end on SIGTERM within " << Scaled(limit).count() << " ms";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
}

// The built program with `arguments`, once it listens for hand-offs; -1 (and
// a failure saying why) when it cannot be started, ends, or does not listen
// within the scaled limit.
inline pid_t StartRealProgram(const std::vector<std::string>& arguments) {
  const std::string binary = std::string(QUON_BINARY_DIR) + "/converter/shell/quonconverter";
  std::vector<std::string> args{binary};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    ADD_FAILURE() << "cannot start " << binary;
    return -1;
  }
  const auto socket = quon::handoff::DefaultSocketPath();
  if (!socket) {
    ADD_FAILURE() << "no hand-off socket path";
    TerminateAndReap(pid);
    return -1;
  }
  bool ended = false;
  const auto listening = [&] {
    int status = 0;
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    return ended || std::filesystem::exists(*socket);
  };
  if (!quon::testing::Within(std::chrono::seconds(15), listening) || ended) {
    ADD_FAILURE() << "the program " << (ended ? "ended before it listened" : "did not listen") << " for hand-offs on "
                  << socket->string() << " within " << Scaled(std::chrono::seconds(15)).count() << " ms";
    if (!ended) TerminateAndReap(pid);
    return -1;
  }
  return pid;
}

// Ends a program from StartRealProgram, which must still be running.
inline void StopRealProgram(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) != 0) {
    ADD_FAILURE() << "the program ended early";
    return;
  }
  TerminateAndReap(pid);
}

}  // namespace quon::testing::gui

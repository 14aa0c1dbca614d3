#pragma once
// A window manager (openbox) on the test's own virtual display, and what it
// says about the windows: the stacking order and the active window. Windows
// on a display with a manager are placed, stacked and focused as on a
// desktop, which a bare Xvfb never does.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TimeScale.h"

namespace quon::testing::gui {

inline std::string CommandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// Window ids of the managed windows, bottom first (_NET_CLIENT_LIST_STACKING).
inline std::vector<unsigned long> StackingOrder() {
  const std::string out = CommandOutput("xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null");
  std::vector<unsigned long> ids;
  const std::size_t hash = out.find('#');
  if (hash == std::string::npos) return ids;
  std::istringstream list(out.substr(hash + 1));
  for (std::string id; std::getline(list, id, ',');) ids.push_back(std::stoul(id, nullptr, 16));
  return ids;
}

inline std::optional<unsigned long> ActiveWindow() {
  const std::string out = CommandOutput("xdotool getactivewindow 2>/dev/null");
  if (out.empty()) return std::nullopt;
  return std::stoul(out);
}

// The visible windows whose title matches the regular expression `title`.
inline std::vector<unsigned long> VisibleWindows(const std::string& title) {
  std::istringstream out(CommandOutput("xdotool search --onlyvisible --name '" + title + "' 2>/dev/null"));
  std::vector<unsigned long> ids;
  for (std::string id; std::getline(out, id);) ids.push_back(std::stoul(id));
  return ids;
}

// openbox on $DISPLAY, stopped with the object; running once it manages the
// screen (it then names itself on the root window). On a loaded machine
// openbox now and then ends or hangs before it manages the screen: it is
// started again, a few times, before the test sees it missing.
class WindowManager {
 public:
  WindowManager() {
    for (int attempt = 0; attempt < 3 && !Running(); ++attempt) {
      process_.reset();
      process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"}, true);
      for (int i = 0; i < 100 * kTimeScale && !Running() && Alive(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }
  static bool Running() {
    return CommandOutput("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id #") != std::string::npos;
  }

 private:
  // Not ended yet; an ended one stays for ChildProcess to collect.
  bool Alive() const {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(process_->pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

  std::unique_ptr<ChildProcess> process_;
};

}  // namespace quon::testing::gui

#pragma once
// A window manager (openbox) on the test's own virtual display, and what it
// says about the windows: the stacking order, the active window, a window's
// place. Windows on a display with a manager are placed, stacked and focused
// as on a desktop, which a bare Xvfb never does.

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

// The visible main window ("Quon Converter") of the program `pid`, or
// nothing.
inline std::optional<unsigned long> MainWindowOf(pid_t pid) {
  const std::string out = CommandOutput("xdotool search --onlyvisible --pid " + std::to_string(pid) +
                                        " --name '^Quon Converter$' 2>/dev/null");
  if (out.empty()) return std::nullopt;
  return std::stoul(out);
}

// Where the X server has a window, frame not included.
struct WindowRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool Contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// The place of `window`, or nothing when the X server does not tell it.
inline std::optional<WindowRect> WindowGeometry(unsigned long window) {
  std::istringstream out(CommandOutput("xdotool getwindowgeometry --shell " + std::to_string(window) + " 2>/dev/null"));
  WindowRect r;
  int found = 0;
  for (std::string line; std::getline(out, line);) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") r.x = value, ++found;
    if (key == "Y") r.y = value, ++found;
    if (key == "WIDTH") r.width = value, ++found;
    if (key == "HEIGHT") r.height = value, ++found;
  }
  if (found != 4) return std::nullopt;
  return r;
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

#pragma once
// Helpers for tests that drive the program's real windows under Xvfb: wx
// assertions as test failures, screenshots into <build>/screenshots for a
// person to look at, waiting while the event loop runs, and button clicks.

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace quon::testing {

inline void FailOnWxAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                           const wxString& msg) {
  ADD_FAILURE() << "wx assert " << cond.utf8_str() << " in " << func.utf8_str() << " at " << file.utf8_str()
                << ":" << line << ": " << msg.utf8_str();
}

// The whole virtual screen, after the windows have had a moment to paint.
inline void Screenshot(const std::string& name) {
  if (wxTheApp != nullptr) {
    for (int i = 0; i < 5; ++i) {
      wxTheApp->Yield(true);
      wxMilliSleep(20);
    }
  }
  const auto folder = std::filesystem::path(QUON_BINARY_DIR) / "screenshots";
  std::filesystem::create_directories(folder);
  const std::string command = "import -window root '" + (folder / (name + ".png")).string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// Runs the event loop until done() or the time is up.
inline bool WaitFor(const std::function<bool()>& done, int milliseconds = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    wxTheApp->Yield(true);
    wxMilliSleep(5);
  }
  return true;
}

inline void Click(wxWindow* window) {
  wxCommandEvent event(wxEVT_BUTTON, window->GetId());
  event.SetEventObject(window);
  window->GetEventHandler()->ProcessEvent(event);
}

}  // namespace quon::testing

#pragma once
// The start-up picture: centred on the screen for 750 ms of the sheet's event
// loop, or until the first key or mouse button, which it swallows.

#include <wx/splash.h>

#include "converter/shell/SplashInput.h"

namespace quon::shell {

class CSplashWnd : public wxSplashScreen {
 public:
  static constexpr int kShowMilliseconds = 750;

  // Shows the splash over `parent` when the picture is available and none is
  // up, and returns once it is painted (or after a second): the start-up that
  // follows runs before the event loop does. It deletes itself when it closes.
  static void ShowSplashScreen(wxWindow* parent);
  static bool IsUp() { return current_ != nullptr; }
  static bool IsPainted() { return current_ != nullptr && current_->painted_; }
  // Called once the sheet's event loop runs: keeps the splash above the
  // sheet (without a window manager, stacking follows the order windows
  // appear) and gives it its time from now, however long start-up took.
  static void RaiseIfUp();

  // Which of wx's events is which splash input.
  static SplashInput Classify(const wxEvent& event);

  ~CSplashWnd() override;
  int FilterEvent(wxEvent& event) override;

 private:
  CSplashWnd(const wxBitmap& bitmap, wxWindow* parent);
  static CSplashWnd* current_;
  bool painted_ = false;
};

}  // namespace quon::shell

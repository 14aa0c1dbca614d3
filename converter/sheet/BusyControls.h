#pragma once
// Disables a window's controls while the program is busy, all but its
// progress bars: GTK draws a disabled progress bar empty, and a disabled
// window disables everything inside it, so the windows that hold a progress
// bar stay enabled while their other controls are disabled one by one.

#include <wx/window.h>
#include <wx/weakref.h>

#include <type_traits>
#include <vector>

namespace quon::sheet {

class CBusyControls {
 public:
  // Disables the enabled controls within `root` (not `root` itself when it
  // holds a progress bar); Restore enables exactly those again and gives the
  // focus back to the control that had it (disabling took it away).
  void Disable(wxWindow* root);
  void Restore();
  bool IsActive() const { return active_; }

 private:
  void DisableWithin(wxWindow* window);

  std::vector<wxWeakRef<wxWindow>> disabled_;
  wxWeakRef<wxWindow> focus_;
  bool active_ = false;
};

}  // namespace quon::sheet

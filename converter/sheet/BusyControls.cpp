/*
 * Disables the controls within a window, walking down only into windows that hold a progress bar,
 * and records each control it disabled as a weak reference. Restore re-enables just those,
 * skipping any that were destroyed meanwhile. The active_ flag pairs the calls: a second Disable
 * before Restore does nothing.
 */
#include "converter/sheet/BusyControls.h"

#include <wx/gauge.h>

namespace quon::sheet {

namespace {

bool HoldsProgressBar(const wxWindow* window) {
  if (dynamic_cast<const wxGauge*>(window) != nullptr) return true;
  for (const wxWindow* child : window->GetChildren()) {
    if (HoldsProgressBar(child)) return true;
  }
  return false;
}

}  // namespace

void CBusyControls::Disable(wxWindow* root) {
  if (active_ || root == nullptr) return;
  active_ = true;
  // Taken before disabling, since disabling removes the focus.
  focus_ = wxWindow::FindFocus();
  DisableWithin(root);
}

void CBusyControls::DisableWithin(wxWindow* window) {
  if (dynamic_cast<wxGauge*>(window) != nullptr) return;
  if (!HoldsProgressBar(window)) {
    // Controls already disabled are not recorded, so Restore leaves them disabled.
    if (window->IsThisEnabled()) {
      window->Disable();
      disabled_.emplace_back(window);
    }
    return;
  }
  for (wxWindow* child : window->GetChildren()) {
    // Dialogs opened over the window have their own life.
    if (!child->IsTopLevel()) DisableWithin(child);
  }
}

void CBusyControls::Restore() {
  for (wxWindow* window : disabled_) {
    if (window != nullptr) window->Enable();
  }
  disabled_.clear();
  active_ = false;
  wxWindow* focus = focus_;
  // The focus goes back only to a control that still exists, is enabled and is visible.
  if (focus != nullptr && focus->IsEnabled() && focus->IsShownOnScreen()) focus->SetFocus();
  focus_ = nullptr;
}

}  // namespace quon::sheet

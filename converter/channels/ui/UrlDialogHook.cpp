/*
 * Keeps one process-wide dialog hook and, once one is set, queues it on each armed dialog so it
 * runs after the dialog's event loop starts.
 */
#include "converter/channels/ui/UrlDialogHook.h"

#include <wx/dialog.h>

namespace quon::channels::ui {

namespace {
UrlDialogHook& Hook() {
  static UrlDialogHook hook;
  return hook;
}
}  // namespace

void SetUrlDialogHook(UrlDialogHook hook) { Hook() = std::move(hook); }

void ArmUrlDialogHook(wxDialog& dialog) {
  if (!Hook()) return;
  // The hook is checked again when the queued call runs, since it may have been replaced or
  // cleared by then.
  dialog.CallAfter([&dialog] {
    if (Hook()) Hook()(dialog);
  });
}

}  // namespace quon::channels::ui

#pragma once
// Tests see each dialog of the "Convert URL" page once it is up, to fill it
// in, photograph it and close it; without a hook nothing happens.

#include <functional>

class wxDialog;

namespace quon::channels::ui {

using UrlDialogHook = std::function<void(wxDialog& dialog)>;
void SetUrlDialogHook(UrlDialogHook hook);

// Called by each dialog when it is built: runs the hook once the dialog's
// own event loop runs.
void ArmUrlDialogHook(wxDialog& dialog);

}  // namespace quon::channels::ui

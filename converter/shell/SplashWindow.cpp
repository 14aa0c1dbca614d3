#include "converter/shell/SplashWindow.h"

#include "converter/shell/Resources.h"

CSplashWnd* CSplashWnd::current_ = nullptr;

CSplashWnd::CSplashWnd(const wxBitmap& bitmap, wxWindow* parent)
    : wxSplashScreen(bitmap, wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_TIMEOUT, kShowMilliseconds, parent,
                     wxID_ANY, wxDefaultPosition, wxDefaultSize,
                     wxBORDER_SIMPLE | wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP) {
  current_ = this;
}

CSplashWnd::~CSplashWnd() {
  if (current_ == this) current_ = nullptr;
}

void CSplashWnd::ShowSplashScreen(wxWindow* parent) {
  if (current_ != nullptr) return;
  const wxBitmap bitmap = quon::shell::SplashBitmap();
  if (!bitmap.IsOk()) return;
  auto* splash = new CSplashWnd(bitmap, parent);  // a top-level window: wx deletes it
  splash->Update();
}

void CSplashWnd::RaiseIfUp() {
  if (current_ != nullptr) current_->Raise();
}

quon::shell::SplashInput CSplashWnd::Classify(const wxEvent& event) {
  using quon::shell::SplashInput;
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_KEY_DOWN) return SplashInput::kKeyDown;
  if (type == wxEVT_CHAR_HOOK) return SplashInput::kCharHook;
  if (type == wxEVT_LEFT_DOWN) return SplashInput::kLeftDown;
  if (type == wxEVT_RIGHT_DOWN) return SplashInput::kRightDown;
  if (type == wxEVT_MIDDLE_DOWN) return SplashInput::kMiddleDown;
  return SplashInput::kOther;
}

int CSplashWnd::FilterEvent(wxEvent& event) {
  if (!quon::shell::SplashSwallows(Classify(event))) return Event_Skip;
  // The base class closes on these too but lets them reach the sheet.
  Close(true);
  return Event_Processed;
}

#include "converter/shell/SplashWindow.h"

#include <wx/app.h>
#include <wx/utils.h>

#include <chrono>

#include "converter/sheet/Resources.h"

namespace quon::shell {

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
  const wxBitmap bitmap = sheet::SplashBitmap();
  if (!bitmap.IsOk()) return;
  auto* splash = new CSplashWnd(bitmap, parent);  // a top-level window: wx deletes it
  splash->GetSplashWindow()->Bind(wxEVT_PAINT, [splash](wxPaintEvent& event) {
    splash->painted_ = true;
    event.Skip();
  });
  // The window is mapped and exposed through events, and nothing else runs
  // them until the sheet's loop starts: without this the splash stays black
  // for the whole start-up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (current_ == splash && !splash->painted_ && std::chrono::steady_clock::now() < deadline) {
    wxTheApp->Yield(true);
    wxMilliSleep(5);
  }
  if (current_ == splash) wxTheApp->Yield(true);  // the painted picture reaches the screen
}

void CSplashWnd::RaiseIfUp() {
  if (current_ == nullptr) return;
  current_->Raise();
  current_->m_timer.Start(kShowMilliseconds, wxTIMER_ONE_SHOT);
}

SplashInput CSplashWnd::Classify(const wxEvent& event) {
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_KEY_DOWN) return SplashInput::kKeyDown;
  if (type == wxEVT_CHAR_HOOK) return SplashInput::kCharHook;
  if (type == wxEVT_LEFT_DOWN) return SplashInput::kLeftDown;
  if (type == wxEVT_RIGHT_DOWN) return SplashInput::kRightDown;
  if (type == wxEVT_MIDDLE_DOWN) return SplashInput::kMiddleDown;
  return SplashInput::kOther;
}

int CSplashWnd::FilterEvent(wxEvent& event) {
  if (!SplashSwallows(Classify(event))) return Event_Skip;
  // The base class closes on these too but lets them reach the sheet.
  Close(true);
  return Event_Processed;
}

}  // namespace quon::shell

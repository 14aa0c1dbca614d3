#include "syncmeter/SyncMeterApp.h"

#include <wx/debug.h>

#include "platform/log/Log.h"
#include "platform/window/WindowStacking.h"
#include "syncmeter/InterfaceServer.h"
#include "syncmeter/SyncMeterDlg.h"
#include "syncmeter/WxProgressView.h"

namespace quon::syncmeter {
namespace {

net::UniqueFd gListener;
std::uint64_t gOwnerWindow = 0;

// A failed wx check is logged; a dialog nobody answers would hang the window.
void LogAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  log::DiagnosticF("wx check failed: %s in %s at %s:%d: %s\n", static_cast<const char*>(cond.utf8_str()),
                   static_cast<const char*>(func.utf8_str()), static_cast<const char*>(file.utf8_str()), line,
                   static_cast<const char*>(msg.utf8_str()));
}

}  // namespace

void CSyncMeterApp::SetListener(net::UniqueFd listener) { gListener = std::move(listener); }

void CSyncMeterApp::SetOwnerWindow(std::uint64_t window) { gOwnerWindow = window; }

bool CSyncMeterApp::OnInit() {
  // No call to wxApp::OnInit: it would refuse our own "--port" option.
  wxSetAssertHandler(LogAssert);
  return true;
}

int CSyncMeterApp::OnRun() {
  MeterState state;
  auto* dialog = new CSyncMeterDlg(state);
  // A separate program's new window may be stacked under the window the user
  // works in, and the converter's window waits greyed for this one. Tied to
  // it, the window comes up above it every time. Without the tie (no owner,
  // not X11, the owner gone) the window manager decides as before.
  if (gOwnerWindow != 0 && !window::KeepAboveForeignWindow(*dialog, gOwnerWindow)) {
    log::DiagnosticF("cannot keep the window above window %llu\n", static_cast<unsigned long long>(gOwnerWindow));
  }
  {
    WxProgressView view(*dialog);
    InterfaceServer server(std::move(gListener), view, state);
    // A connection made before this waits in the listener's backlog.
    server.Start();
    dialog->ShowModal();
    server.Stop();
  }
  dialog->Destroy();
  return 0;
}

}  // namespace quon::syncmeter

#include "converter/video/ui/VideoProgressDlg.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>

#include <algorithm>
#include <climits>

#include "converter/sheet/OwnerPlacement.h"
#include "converter/video/engine/VideoTexts.h"

namespace quon::video::ui {

CVideoProgressDlg::CVideoProgressDlg(wxWindow* parent, std::function<void()> onStop)
    : wxDialog(parent, wxID_ANY, text::kProgressTitle, wxDefaultPosition, wxDefaultSize, wxCAPTION),
      onStop_(std::move(onStop)) {
  // Sized and placed before it is shown, so the window manager maps it
  // there at once: moved afterwards, the user would see it jump.
  auto* owner = wxDynamicCast(wxGetTopLevelParent(parent), wxTopLevelWindow);
  if (owner != nullptr) sheet::TakeOwnerFrameSize(*this, *owner);
  gauge_ = new wxGauge(this, kProgressId, 1, wxDefaultPosition, wxDLG_UNIT(this, wxSize(137, 13)));
  stop_ = new wxButton(this, wxID_CANCEL, text::kStopButton, wxDefaultPosition, wxDLG_UNIT(this, wxSize(86, 17)));
  stop_->SetDefault();
  const int margin = wxDLG_UNIT(this, wxSize(7, 0)).x;
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(gauge_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, margin);
  sizer->Add(stop_, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, margin);
  SetSizerAndFit(sizer);
  SetMinSize(wxDLG_UNIT(this, wxSize(152, 53)));
  Fit();
  if (owner != nullptr) {
    sheet::CentreOverOwner(*this, *owner);
  } else {
    CentreOnScreen();
  }
  stop_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnStop(); });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    // Closing never ends the dialog by itself: it asks like Stop, and while
    // the database is saved it is refused.
    if (event.CanVeto()) event.Veto();
    if (stop_->IsEnabled()) OnStop();
  });
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE) {
      if (stop_->IsEnabled()) OnStop();
      return;
    }
    event.Skip();
  });
}

void CVideoProgressDlg::OnStop() {
  if (onStop_) onStop_();
}

void CVideoProgressDlg::SetRangeMaximum(int64_t maximum) {
  gauge_->SetRange(static_cast<int>(std::clamp<int64_t>(maximum, 1, INT_MAX)));
}

void CVideoProgressDlg::SetPosition(int64_t position) {
  gauge_->SetValue(static_cast<int>(std::clamp<int64_t>(position, 0, gauge_->GetRange())));
}

void CVideoProgressDlg::EnableStop(bool enabled) { stop_->Enable(enabled); }

}  // namespace quon::video::ui

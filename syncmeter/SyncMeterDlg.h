#pragma once
// The "QuonConduit Progress" window: current URL, a bar or a looping
// animation, and Stop. Its operations run on the GUI thread only.

#include <wx/dialog.h>

#include "syncmeter/MeterState.h"

class wxButton;
class wxGauge;
class wxStaticText;

namespace quon::syncmeter {
class TransferAnimation;
class UrlField;
}

namespace quon::syncmeter {

class CSyncMeterDlg : public wxDialog {
 public:
  explicit CSyncMeterDlg(MeterState& state);

  void SetPosition(int position);
  void SetRange(int range);
  void SetURL(const wxString& text);
  // Ends the modal loop if it runs; harmless when it has ended already.
  void EndProgram();

  wxGauge* Gauge() const { return gauge_; }
  TransferAnimation* Animation() const { return animation_; }
  UrlField* Url() const { return urlField_; }
  wxStaticText* Ellipsis() const { return ellipsis_; }
  wxButton* StopButton() const { return stop_; }

 private:
  void OnStopButton(wxCommandEvent& event);
  void OnCloseWindow(wxCloseEvent& event);
  // Stop, Esc and the close box: true when the window may close now.
  bool OnCancel();

  MeterState& state_;
  UrlField* urlField_ = nullptr;
  wxStaticText* ellipsis_ = nullptr;
  wxGauge* gauge_ = nullptr;
  TransferAnimation* animation_ = nullptr;
  wxButton* stop_ = nullptr;
};

// Line bytes as text: UTF-8 when valid, else Latin-1, so no text disappears.
wxString TextFromLineBytes(std::string_view bytes);

}  // namespace quon::syncmeter

#pragma once
// "Converting Video": the modal dialog the video engine runs while it
// converts, with the progress bar and the default button "Stop". Closing it
// or pressing Escape is the Stop button while Stop is enabled, and nothing at
// all while the database is being saved (Stop disabled).

#include <wx/dialog.h>

#include <cstdint>
#include <functional>

class wxButton;
class wxGauge;

namespace quon::video::ui {

class CVideoProgressDlg : public wxDialog {
 public:
  enum : int { kProgressId = 1003 };

  // onStop runs on every press of Stop (or its stand-ins).
  CVideoProgressDlg(wxWindow* parent, std::function<void()> onStop);

  // The bar's range 0..maximum, clamped to what the bar holds.
  void SetRangeMaximum(int64_t maximum);
  // Clamped to the range: a movie may step more often than its frame count.
  void SetPosition(int64_t position);
  void EnableStop(bool enabled);

  wxGauge* Gauge() const { return gauge_; }
  wxButton* StopButton() const { return stop_; }

 private:
  void OnStop();

  std::function<void()> onStop_;
  wxGauge* gauge_ = nullptr;
  wxButton* stop_ = nullptr;
};

}  // namespace quon::video::ui

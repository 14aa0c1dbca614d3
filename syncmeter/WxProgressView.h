#pragma once
// Carries the engine's calls from connection threads to the window's GUI
// thread. The window must outlive every thread that calls this view.

#include "syncmeter/IProgressView.h"
#include "syncmeter/SyncMeterDlg.h"

namespace quon::syncmeter {

class WxProgressView : public IProgressView {
 public:
  explicit WxProgressView(CSyncMeterDlg& dialog) : dialog_(dialog) {}

  void SetRange(int range) override {
    dialog_.CallAfter([this, range] { dialog_.SetRange(range); });
  }
  void SetPosition(int position) override {
    dialog_.CallAfter([this, position] { dialog_.SetPosition(position); });
  }
  void SetURL(std::string_view text) override {
    dialog_.CallAfter([this, t = TextFromLineBytes(text)] { dialog_.SetURL(t); });
  }
  void EndProgram() override {
    dialog_.CallAfter([this] { dialog_.EndProgram(); });
  }

 private:
  CSyncMeterDlg& dialog_;
};

}  // namespace quon::syncmeter

#pragma once
// Counts the modal dialogs and message boxes open over the main window, so
// that work which must not start under one (such as opening a second start's
// arguments) can wait until the last has closed.

#include <wx/modalhook.h>

#include <functional>

namespace quon::sheet {

class ModalDialogWatch : public wxModalDialogHook {
 public:
  // `closed` runs after each dialog other than `main` has closed.
  ModalDialogWatch(const wxDialog* main, std::function<void()> closed) : main_(main), closed_(std::move(closed)) {
    Register();
  }
  int OpenDialogs() const { return open_; }

 protected:
  int Enter(wxDialog* dialog) override {
    if (dialog != main_) ++open_;
    return wxID_NONE;
  }
  void Exit(wxDialog* dialog) override {
    if (dialog == main_) return;
    --open_;
    if (closed_) closed_();
  }

 private:
  const wxDialog* main_;
  std::function<void()> closed_;
  int open_ = 0;
};

}  // namespace quon::sheet

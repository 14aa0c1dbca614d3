#pragma once
// "About Quon Converter": the start-up picture, the program name with its
// version, and OK.

#include <wx/dialog.h>

namespace quon::sheet {

class CAboutDlg : public wxDialog {
 public:
  static constexpr int kOkId = 1;
  explicit CAboutDlg(wxWindow* parent);
};

}  // namespace quon::sheet

#pragma once
// "Legend": a small tool window that names the icons of the page's trees.
// Modeless and without a parent; the page creates it hidden, shows it, and
// destroys it when the page goes away. Closing it only hides it.

#include <wx/dialog.h>

namespace quon::channels::ui {

class CLegendDlg : public wxDialog {
 public:
  // Icon places, top to bottom; they stay empty.
  static constexpr int kIconIds[5] = {1077, 1078, 1081, 1080, 1079};

  CLegendDlg();
};

}  // namespace quon::channels::ui

#pragma once
// The space the pages leave between their controls, in the dialog units the
// pages were drawn in: every group of a page's controls is laid with it.

#include <wx/window.h>

namespace quon::sheet {

inline int PageGap(wxWindow* page) { return wxDLG_UNIT(page, wxSize(4, 0)).x; }

}  // namespace quon::sheet

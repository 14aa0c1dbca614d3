/*
 * Builds the legend window: five rows, each an empty 16x16 bitmap place under its kIconIds id
 * beside the matching kLegendRows text. A close that can be vetoed only hides the window.
 */
#include "converter/channels/ui/LegendDialog.h"

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "converter/channels/UrlPageTexts.h"
#include "converter/channels/ui/UrlDialogHook.h"

namespace quon::channels::ui {

CLegendDlg::CLegendDlg()
    : wxDialog(nullptr, wxID_ANY, urltext::kLegendTitle, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxCLOSE_BOX | wxFRAME_TOOL_WINDOW) {
  const int gap = FromDIP(6);
  auto* grid = new wxFlexGridSizer(2, gap, 2 * gap);
  for (int i = 0; i < 5; ++i) {
    grid->Add(new wxStaticBitmap(this, kIconIds[i], wxNullBitmap, wxDefaultPosition, FromDIP(wxSize(16, 16))), 0,
              wxALIGN_CENTER_VERTICAL);
    grid->Add(new wxStaticText(this, wxID_ANY, urltext::kLegendRows[i]), 0, wxALIGN_CENTER_VERTICAL);
  }
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(grid, 0, wxALL, 2 * gap);
  SetSizerAndFit(sizer);
  CentreOnScreen();
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
    // Hidden, it stays for the page to show again; a close that cannot be vetoed goes on to the
    // default handling.
    if (e.CanVeto()) Hide();
    else e.Skip();
  });
  Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
    // Skip first so the default show handling still runs; the hook is armed on every showing.
    e.Skip();
    if (e.IsShown()) ArmUrlDialogHook(*this);
  });
}

}  // namespace quon::channels::ui

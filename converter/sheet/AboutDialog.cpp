/*
 * Builds the About dialog: the start-up picture scaled to a fixed size in dialog units, or an
 * empty gap of the same height when the bitmap cannot be loaded, then a row with the text line and
 * the OK button. OK serves as both the affirmative and the escape id, so Enter, Escape and the
 * button all close the dialog.
 */
#include "converter/sheet/AboutDialog.h"

#include <wx/button.h>
#include <wx/image.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "converter/sheet/Resources.h"
#include "converter/sheet/SheetTexts.h"

namespace quon::sheet {

CAboutDlg::CAboutDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, text::kAboutTitle, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE) {
  // Dialog units follow the dialog's font, so the picture grows and shrinks with it.
  const wxSize pictureSize = wxDLG_UNIT(this, wxSize(333, 185));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  wxBitmap picture = SplashBitmap();
  if (picture.IsOk()) {
    picture = wxBitmap(picture.ConvertToImage().Scale(pictureSize.x, pictureSize.y, wxIMAGE_QUALITY_HIGH));
    sizer->Add(new wxStaticBitmap(this, wxID_ANY, picture), 0, wxALL, wxDLG_UNIT(this, wxSize(7, 0)).x);
  } else {
    // Keeps the dialog's height the same when the picture is missing.
    sizer->AddSpacer(pictureSize.y);
  }
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, text::kAboutLine), 1, wxALIGN_CENTER_VERTICAL);
  auto* ok = new wxButton(this, kOkId, "OK");
  ok->SetDefault();
  row->Add(ok, 0);
  sizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, wxDLG_UNIT(this, wxSize(7, 0)).x);
  SetAffirmativeId(kOkId);
  SetEscapeId(kOkId);
  SetSizerAndFit(sizer);
  CentreOnParent();
}

}  // namespace quon::sheet

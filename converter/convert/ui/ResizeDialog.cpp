/*
 * Builds the resize dialog's controls, keeps them in step with a ResizeModel, and draws the target
 * size against the handheld frame. A user action on a combo or check box goes to the model first,
 * and ShowModel then rewrites every control from the model. While ShowModel runs, showing_ is set
 * and the combo handlers return early. OK checks the model before calling onOk_ and ending the
 * modal loop with id 1. The ForTesting methods send the same events, or make the same calls, that
 * the user's actions reach.
 */
#include "converter/convert/ui/ResizeDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "converter/sheet/UiDialogs.h"

namespace quon::convert::ui {

namespace {

// Ids of the dialog's own controls; the testing helpers reuse kWidthComboId and kForceId to build
// their synthetic events.
constexpr int kAreaId = 1069;
constexpr int kWidthComboId = 1061;
constexpr int kHeightComboId = 1063;
constexpr int kAspectId = 1062;
constexpr int kForceId = 1071;

// A number in a sunken box: a read-only field, so that it has the height of
// the combo boxes beside it and its text sits on their line.
wxTextCtrl* SunkenText(wxWindow* parent, wxWindowID id) {
  // The width is 27 dialog units converted to pixels and the height -1 for the default; the
  // constructor raises the height to the combos' height once they exist.
  auto* t = new wxTextCtrl(parent, id, "", wxDefaultPosition,
                           wxSize(wxDLG_UNIT(parent, wxSize(27, 0)).x, -1),
                           wxTE_READONLY | wxTE_RIGHT);
  // Tab then skips these fields and moves between the controls the user can change.
  t->DisableFocusFromKeyboard();
  return t;
}

}  // namespace

CResizeDlg::CResizeDlg(wxWindow* parent, uint16_t sourceWidth, uint16_t sourceHeight,
                       uint16_t targetWidth, uint16_t targetHeight,
                       std::function<void(uint16_t, uint16_t)> onOk)
    : wxDialog(parent, wxID_ANY, "Resize Image"),
      model_(sourceWidth, sourceHeight, targetWidth, targetHeight),
      onOk_(std::move(onOk)) {
  // One spacing unit of 7 dialog units in pixels, halved inside the boxes and doubled between OK
  // and Cancel.
  const int gap = wxDLG_UNIT(this, wxSize(7, 0)).x;
  wxArrayString items;
  // Both combos list the same ResizeModel::kItems, so an item's index is what PickWidth and
  // PickHeight receive and what ShowModel compares against.
  for (const char* item : ResizeModel::kItems) items.Add(item);

  // A panel of 150 by 150 dialog units, painted by OnPaintArea; its client size sets the scale of
  // the drawn frames.
  area_ = new wxPanel(this, kAreaId, wxDefaultPosition, wxDLG_UNIT(this, wxSize(150, 150)));
  area_->Bind(wxEVT_PAINT, &CResizeDlg::OnPaintArea, this);

  auto* sourceBox = new wxStaticBoxSizer(wxVERTICAL, this, "Source Image");
  auto* sourceGrid = new wxFlexGridSizer(2, gap / 2, gap);
  sourceGrid->Add(new wxStaticText(sourceBox->GetStaticBox(), wxID_ANY, "Image Width:"), 0, wxALIGN_CENTER_VERTICAL);
  sourceGrid->Add(sourceWidth_ = SunkenText(sourceBox->GetStaticBox(), 1064));
  sourceGrid->Add(new wxStaticText(sourceBox->GetStaticBox(), wxID_ANY, "Image Height:"), 0, wxALIGN_CENTER_VERTICAL);
  sourceGrid->Add(sourceHeight_ = SunkenText(sourceBox->GetStaticBox(), 1065));
  sourceBox->Add(sourceGrid, 0, wxALL, gap / 2);

  auto* targetBox = new wxStaticBoxSizer(wxVERTICAL, this, "Velmora Image");
  wxWindow* tb = targetBox->GetStaticBox();
  // Four columns per row: label, target number, percent combo and percent sign, so the eight cells
  // below make two rows.
  auto* targetGrid = new wxFlexGridSizer(4, gap / 2, gap / 2);
  const wxSize comboSize(wxDLG_UNIT(this, wxSize(40, -1)).x, -1);
  targetGrid->Add(new wxStaticText(tb, wxID_ANY, "Image Width:"), 0, wxALIGN_CENTER_VERTICAL);
  targetGrid->Add(targetWidth_ = SunkenText(tb, 1066), 0, wxALIGN_CENTER_VERTICAL);
  targetGrid->Add(widthCombo_ = new wxComboBox(tb, kWidthComboId, "", wxDefaultPosition, comboSize, items, wxCB_DROPDOWN));
  targetGrid->Add(new wxStaticText(tb, wxID_ANY, "%"), 0, wxALIGN_CENTER_VERTICAL);
  targetGrid->Add(new wxStaticText(tb, wxID_ANY, "Image Height:"), 0, wxALIGN_CENTER_VERTICAL);
  targetGrid->Add(targetHeight_ = SunkenText(tb, 1067), 0, wxALIGN_CENTER_VERTICAL);
  targetGrid->Add(heightCombo_ = new wxComboBox(tb, kHeightComboId, "", wxDefaultPosition, comboSize, items, wxCB_DROPDOWN));
  targetGrid->Add(new wxStaticText(tb, wxID_ANY, "%"), 0, wxALIGN_CENTER_VERTICAL);
  targetBox->Add(targetGrid, 0, wxALL, gap / 2);
  // The numbers' boxes take the combo boxes' height, so every row reads level.
  const int rowHeight = widthCombo_->GetBestSize().y;
  // This must follow the combos' creation because rowHeight comes from widthCombo_; each field
  // keeps its own width and takes only the height.
  for (wxTextCtrl* field : {sourceWidth_, sourceHeight_, targetWidth_, targetHeight_}) {
    field->SetMinSize(wxSize(field->GetMinSize().x, rowHeight));
  }
  targetBox->Add(aspect_ = new wxCheckBox(tb, kAspectId, "Maintain aspect ratio"), 0, wxALL, gap / 2);
  targetBox->Add(force_ = new wxCheckBox(tb, kForceId, "Force to Palm screen"), 0, wxALL, gap / 2);

  auto* right = new wxBoxSizer(wxVERTICAL);
  right->Add(sourceBox, 0, wxEXPAND);
  right->Add(targetBox, 0, wxEXPAND | wxTOP, gap / 2);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(area_, 0, wxALL, gap);
  top->Add(right, 1, wxEXPAND | wxTOP | wxBOTTOM | wxRIGHT, gap);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  // The ids are 1 and 2; SetEscapeId and SetAffirmativeId below tie Escape and the affirmative
  // action to them, and OK is bound to OnOk so validation runs before the dialog closes.
  auto* ok = new wxButton(this, 1, "OK");
  ok->SetDefault();
  buttons->Add(ok, 0, wxRIGHT, gap * 2);
  buttons->Add(new wxButton(this, 2, "Cancel"));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(top, 1, wxEXPAND);
  sizer->Add(buttons, 0, wxALIGN_CENTER | wxBOTTOM, gap);
  SetSizerAndFit(sizer);
  SetEscapeId(2);
  SetAffirmativeId(1);

  ok->Bind(wxEVT_BUTTON, &CResizeDlg::OnOk, this);
  widthCombo_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& e) {
    if (showing_) return;
    // The selection index reported by the event is passed to the model as an index into kItems.
    model_.PickWidth(e.GetSelection());
    ShowModel();
  });
  heightCombo_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent& e) {
    if (showing_) return;
    model_.PickHeight(e.GetSelection());
    ShowModel();
  });
  // Picking an item also reports its text; the model already holds it then.
  widthCombo_->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
    if (showing_ || std::string(e.GetString().utf8_str()) == model_.Width().text) return;
    // The text goes to the model as typed, partial or not; this dialog checks Valid() only in
    // OnOk, and ShowModel shows whatever the model holds.
    model_.TypeWidth(std::string(e.GetString().utf8_str()));
    ShowModel();
  });
  heightCombo_->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
    if (showing_ || std::string(e.GetString().utf8_str()) == model_.Height().text) return;
    model_.TypeHeight(std::string(e.GetString().utf8_str()));
    ShowModel();
  });
  // The check box handlers need no showing_ test, because SetValue in ShowModel does not raise
  // wxEVT_CHECKBOX.
  aspect_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
    model_.SetMaintainAspect(e.IsChecked());
    ShowModel();
  });
  force_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) {
    model_.SetForceToPalm(e.IsChecked());
    ShowModel();
  });

  // The source numbers are written once here; ShowModel rewrites only the target side. ChangeValue
  // writes without raising a text event.
  sourceWidth_->ChangeValue(wxString::Format("%d", model_.SourceWidth()));
  sourceHeight_->ChangeValue(wxString::Format("%d", model_.SourceHeight()));
  ShowModel();
  CentreOnParent();
  widthCombo_->SetFocus();  // not the read-only numbers, which come first
}

// Writes every control from the model. For each combo the text is written first, and the selection
// is then set only if kItems at that index equals the shown text; for example, a selection of 2
// whose item matches the text selects item 2, while a selection below 0 leaves the combo
// unselected by this code.
void CResizeDlg::ShowModel() {
  showing_ = true;
  auto show = [](wxComboBox* combo, const PercentCombo& state) {
    // GTK drops the selection when the text changes, so the text goes first.
    if (combo->GetValue() != state.text) combo->ChangeValue(wxString::FromUTF8(state.text));
    if (state.selection >= 0 && combo->GetValue() == ResizeModel::kItems[static_cast<size_t>(state.selection)]) {
      combo->SetSelection(state.selection);
    }
  };
  show(widthCombo_, model_.Width());
  show(heightCombo_, model_.Height());
  targetWidth_->ChangeValue(wxString::Format("%d", model_.TargetWidth()));
  targetHeight_->ChangeValue(wxString::Format("%d", model_.TargetHeight()));
  aspect_->SetValue(model_.MaintainAspect());
  force_->SetValue(model_.ForceToPalm());
  // The force box and the three percent controls are enabled separately; the aspect box and both
  // combos share PercentControlsEnabled.
  force_->Enable(model_.ForceEnabled());
  aspect_->Enable(model_.PercentControlsEnabled());
  widthCombo_->Enable(model_.PercentControlsEnabled());
  heightCombo_->Enable(model_.PercentControlsEnabled());
  // Repainting the area makes OnPaintArea redraw the frames at the new target size.
  area_->Refresh();
  showing_ = false;
}

void CResizeDlg::OnPaintArea(wxPaintEvent&) {
  wxPaintDC dc(area_);
  const wxSize size = area_->GetClientSize();
  // FrameRects scales the handheld frame and the image frame to this client size; both are drawn
  // from 0,0, so they share their top-left corner.
  const auto frames = FrameRects(size.x, size.y, model_.TargetWidth(), model_.TargetHeight());
  // A mid-grey ground so the white handheld frame shows.
  dc.SetBackground(wxBrush(wxColour(128, 128, 128)));
  dc.Clear();
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.SetBackgroundMode(wxTRANSPARENT);
  // The labels are measured with this DC's font, so LabelPlaces can place them inside or beside
  // their frames.
  const wxSize palmText = dc.GetTextExtent("Palm");
  const wxSize imageText = dc.GetTextExtent("Image");
  const auto labels = LabelPlaces(frames, size.x, size.y, {palmText.x, palmText.y},
                                               {imageText.x, imageText.y});
  dc.SetPen(*wxWHITE_PEN);
  dc.SetTextForeground(*wxWHITE);
  // The transparent brush leaves outlines only, so the black image frame drawn second does not
  // hide the white handheld frame where they overlap.
  dc.DrawRectangle(0, 0, frames.palmWidth, frames.palmHeight);
  dc.DrawText("Palm", labels.palm.x, labels.palm.y);
  dc.SetPen(*wxBLACK_PEN);
  dc.SetTextForeground(*wxBLACK);
  dc.DrawRectangle(0, 0, frames.imageWidth, frames.imageHeight);
  dc.DrawText("Image", labels.image.x, labels.image.y);
}

void CResizeDlg::OnOk(wxCommandEvent&) {
  // An invalid model keeps the dialog open behind an error box; onOk_ is not called.
  if (!model_.Valid()) {
    sheet::ShowMessageBox("Please enter valid dimensions to resize image.",
                                "Invalid Resize Dimensions", wxOK | wxICON_ERROR, this);
    return;
  }
  // An empty onOk_ is skipped, and the dialog still ends with id 1.
  if (onOk_) onOk_(model_.TargetWidth(), model_.TargetHeight());
  EndModal(1);
}

void CResizeDlg::PickWidthForTesting(int index) {
  // SetSelection raises no event here, so an event carrying the index through SetInt is built and
  // sent, and the handler's GetSelection reads that index.
  widthCombo_->SetSelection(index);
  wxCommandEvent event(wxEVT_COMBOBOX, kWidthComboId);
  event.SetInt(index);
  event.SetEventObject(widthCombo_);
  widthCombo_->GetEventHandler()->ProcessEvent(event);
}

// SetValue raises wxEVT_TEXT, so this reaches the text handler the same way typing does.
void CResizeDlg::TypeWidthForTesting(const wxString& text) { widthCombo_->SetValue(text); }

void CResizeDlg::SetForceForTesting(bool checked) {
  // SetValue raises no event, so the checkbox event is built and sent by hand with the checked
  // state in SetInt.
  force_->SetValue(checked);
  wxCommandEvent event(wxEVT_CHECKBOX, kForceId);
  event.SetInt(checked ? 1 : 0);
  event.SetEventObject(force_);
  force_->GetEventHandler()->ProcessEvent(event);
}

void CResizeDlg::PressOkForTesting() {
  wxCommandEvent event(wxEVT_BUTTON, 1);
  // Calls OnOk directly and skips the button's event dispatch; the validation and the callback are
  // the same.
  OnOk(event);
}

wxWindow* CResizeDlg::TargetWidthField() const { return targetWidth_; }

wxWindow* CResizeDlg::WidthCombo() const { return widthCombo_; }

}  // namespace quon::convert::ui

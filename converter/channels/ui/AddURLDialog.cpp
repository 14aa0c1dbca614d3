/*
 * Builds the "Add URL" dialog from the fields AddUrlForm_Load reads off the configuration, and
 * hands them back through Fields(). Every way of closing goes through the EndModal override, which
 * stores the fields into the same configuration before the base class ends the modal loop, so
 * ShowModal returns only after the store.
 */
#include "converter/channels/ui/AddURLDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valnum.h>

#include "converter/channels/UrlPageTexts.h"
#include "converter/channels/ui/UrlDialogHook.h"

namespace quon::channels::ui {

CAddURLDlg::CAddURLDlg(wxWindow* parent, ConduitConfig& config, bool expandLaterAllowed)
    : wxDialog(parent, wxID_ANY, urltext::kAddUrlTitle), config_(config), expandLaterAllowed_(expandLaterAllowed) {
  const AddUrlFields fields = AddUrlForm_Load(config, expandLaterAllowed);
  const int gap = FromDIP(6);

  // Bound to no variable (nullptr), so no value is transferred out of them; Fields() reads the
  // text of each field itself.
  wxIntegerValidator<unsigned> depthValidator(nullptr);
  depthValidator.SetRange(0, kMaxLinkFollowDepth);
  wxIntegerValidator<unsigned> sizeValidator(nullptr);
  sizeValidator.SetRange(0, kMaxSizeKBytes);
  const wxSize numberSize(FromDIP(70), -1);
  linkDepth_ = new wxTextCtrl(this, kLinkDepthId, fields.linkDepth, wxDefaultPosition, numberSize, 0, depthValidator);
  maxSize_ = new wxTextCtrl(this, kMaxSizeId, fields.maxSize, wxDefaultPosition, numberSize, 0, sizeValidator);

  // Three columns: label, field, note. The spacer fills the first row's third cell so the size
  // note lands beside the size field.
  auto* grid = new wxFlexGridSizer(3, gap, gap);
  grid->Add(new wxStaticText(this, wxID_ANY, urltext::kLinkDepthLabel), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(linkDepth_);
  grid->AddSpacer(0);
  grid->Add(new wxStaticText(this, wxID_ANY, urltext::kMaxSizeLabel), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(maxSize_);
  grid->Add(new wxStaticText(this, wxID_ANY, urltext::kMaxSizeNote), 0, wxALIGN_CENTER_VERTICAL);

  constrain_ = new wxCheckBox(this, kConstrainId, urltext::kConstrainDomain);
  disallow_ = new wxCheckBox(this, kDisallowId, urltext::kDisallowImages);
  expandLater_ = new wxCheckBox(this, kExpandLaterId, urltext::kExpandLater);
  constrain_->SetValue(fields.constrainDomain);
  disallow_->SetValue(fields.disallowImages);
  expandLater_->SetValue(fields.expandLater);
  // The box keeps its loaded value even while disabled; Fields() reports the allowance given to
  // the constructor, not the box's enabled state.
  expandLater_->Enable(fields.expandLaterEnabled);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(grid, 0, wxALL, 2 * gap);
  for (wxCheckBox* box : {constrain_, disallow_, expandLater_}) sizer->Add(box, 0, wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
  sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 2 * gap);
  SetSizerAndFit(sizer);
  CentreOnParent();

  // The fields are read as digits whatever they hold: no refusal on OK.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_OK); }, wxID_OK);
  ArmUrlDialogHook(*this);
}

AddUrlFields CAddURLDlg::Fields() const {
  AddUrlFields f;
  f.linkDepth = linkDepth_->GetValue().utf8_str();
  f.maxSize = maxSize_->GetValue().utf8_str();
  f.constrainDomain = constrain_->GetValue();
  f.disallowImages = disallow_->GetValue();
  f.expandLater = expandLater_->GetValue();
  f.expandLaterEnabled = expandLaterAllowed_;
  return f;
}

// stored_ makes the store happen once even if EndModal is reached more than once; it runs before
// wxDialog::EndModal so the caller of ShowModal finds the configuration already updated, whatever
// ended the dialog.
void CAddURLDlg::EndModal(int code) {
  if (!stored_) {
    stored_ = true;
    AddUrlForm_Store(Fields(), config_);
  }
  wxDialog::EndModal(code);
}

}  // namespace quon::channels::ui

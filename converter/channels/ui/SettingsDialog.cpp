/*
 * Builds the Settings dialog from SettingsForm_Load's fields: a publisher group and a proxy group,
 * each a check box heading an address and a port, the colour depth choice, a sorted list of the
 * drives MemoryCardDrives picks from /proc/self/mounts, and hidden user name and password fields.
 * EnableGroups ties each group's fields to its box at start, on every click and through
 * SetUseProxy. The OK handler stores Fields() into the configuration before ending the dialog;
 * Cancel ends it with the configuration untouched.
 */
#include "converter/channels/ui/SettingsDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <fstream>
#include <iterator>

#include "converter/channels/UrlPageTexts.h"
#include "converter/channels/ui/UrlDialogHook.h"

namespace quon::channels::ui {

namespace {

std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

// Reads the whole mount table of this process in binary; if it cannot be opened the stream yields
// nothing and the result is empty.
std::string ReadMounts() {
  std::ifstream in("/proc/self/mounts", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

CSettingsDlg::CSettingsDlg(wxWindow* parent, ConduitConfig& config)
    : wxDialog(parent, wxID_ANY, urltext::kSettingsTitle), config_(config) {
  const SettingsFields fields = SettingsForm_Load(config);
  const int gap = FromDIP(6);
  const wxSize portSize(FromDIP(70), -1);
  const wxSize addressSize(FromDIP(220), -1);

  // A group headed by its check box: address and port side by side. Each
  // box sits alone in a panel: GTK would take the next focusable sibling
  // of a box for the mnemonic of its label, which here is no text.
  auto group = [&](int checkId, const char* checkLabel, int addressId, const char* addressLabel, int portId,
                   wxCheckBox*& check, wxTextCtrl*& address, wxTextCtrl*& port) {
    auto* holder = new wxPanel(this);
    check = new wxCheckBox(holder, checkId, checkLabel);
    // The check box, a child of the holder like the static box, serves as the box's label; the
    // fields take the static box itself as their parent.
    auto* box = new wxStaticBoxSizer(new wxStaticBox(holder, wxID_ANY, check), wxVERTICAL);
    wxWindow* inside = box->GetStaticBox();
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(inside, wxID_ANY, addressLabel), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    // The address grows with the row; the port keeps its fixed width.
    row->Add(address = new wxTextCtrl(inside, addressId, "", wxDefaultPosition, addressSize), 1, wxRIGHT, gap);
    row->Add(port = new wxTextCtrl(inside, portId, "", wxDefaultPosition, portSize));
    box->Add(row, 0, wxEXPAND | wxALL, gap);
    holder->SetSizer(box);
    return holder;
  };
  auto* publisherBox = group(kUsePublisherId, urltext::kUsePublisher, kPublisherAddressId, urltext::kPublisherAddress,
                             kPublisherPortId, usePublisher_, publisherAddress_, publisherPort_);
  auto* proxyBox = group(kUseProxyId, urltext::kUseProxy, kProxyAddressId, urltext::kProxyAddress, kProxyPortId,
                         useProxy_, proxyAddress_, proxyPort_);

  colorDepth_ = new wxChoice(this, kColorDepthId);
  for (const char* item : kColorDepthChoices) colorDepth_->Append(item);
  // wxCB_SORT keeps the drives sorted whatever order MemoryCardDrives returns them in; nothing is
  // selected, and Fields() never reads this choice.
  cardDrive_ = new wxChoice(this, kCardDriveId, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_SORT);
  for (const std::string& drive : MemoryCardDrives(ReadMounts())) cardDrive_->Append(wxString::FromUTF8(drive));

  auto* grid = new wxFlexGridSizer(2, gap, gap);
  grid->AddGrowableCol(1);
  grid->Add(new wxStaticText(this, wxID_ANY, urltext::kColorDepth), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(colorDepth_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, urltext::kCardDrive), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(cardDrive_, 1, wxEXPAND);

  // Kept for the file, never shown.
  auto* userLabel = new wxStaticText(this, wxID_ANY, urltext::kUserName);
  auto* passwordLabel = new wxStaticText(this, wxID_ANY, urltext::kPassword);
  userName_ = new wxTextCtrl(this, kUserNameId);
  password_ = new wxTextCtrl(this, kPasswordId, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  // They are not added to any sizer, so hiding them leaves the layout as it is. Their values are
  // still loaded and returned by Fields(), so a store writes them back as loaded.
  for (wxWindow* hidden : std::initializer_list<wxWindow*>{userLabel, passwordLabel, userName_, password_}) {
    hidden->Hide();
  }

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(publisherBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  sizer->Add(proxyBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  sizer->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 2 * gap);
  SetSizerAndFit(sizer);
  CentreOnParent();

  // ChangeValue fills the fields without emitting text events.
  publisherAddress_->ChangeValue(wxString::FromUTF8(fields.publisherAddress));
  publisherPort_->ChangeValue(fields.publisherPort);
  proxyAddress_->ChangeValue(wxString::FromUTF8(fields.proxyAddress));
  proxyPort_->ChangeValue(fields.proxyPort);
  userName_->ChangeValue(wxString::FromUTF8(fields.userName));
  password_->ChangeValue(wxString::FromUTF8(fields.password));
  // colorDepth is an index into the items appended from kColorDepthChoices.
  colorDepth_->SetSelection(fields.colorDepth);
  usePublisher_->SetValue(fields.usePublisher);
  useProxy_->SetValue(fields.useProxy);
  // Run once by hand: SetValue on the boxes sends no event, so otherwise the enabled state would
  // not follow the loaded values.
  EnableGroups();

  usePublisher_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { EnableGroups(); });
  useProxy_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { EnableGroups(); });
  // Replaces the default OK handling: the fields are stored unchecked, then the dialog ends.
  // Cancel keeps its default handling and stores nothing.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    SettingsForm_Store(Fields(), config_);
    EndModal(wxID_OK);
  }, wxID_OK);
  ArmUrlDialogHook(*this);
}

// Each group's address and port are enabled exactly while its check box is checked.
void CSettingsDlg::EnableGroups() {
  publisherAddress_->Enable(usePublisher_->GetValue());
  publisherPort_->Enable(usePublisher_->GetValue());
  proxyAddress_->Enable(useProxy_->GetValue());
  proxyPort_->Enable(useProxy_->GetValue());
}

// SetValue sends no wxEVT_CHECKBOX, so the enabling that a click would trigger is done here.
void CSettingsDlg::SetUseProxy(bool checked) {
  useProxy_->SetValue(checked);
  EnableGroups();
}

// Text comes back as UTF-8 bytes; colorDepth is the selected index.
SettingsFields CSettingsDlg::Fields() const {
  SettingsFields f;
  f.usePublisher = usePublisher_->GetValue();
  f.publisherAddress = Utf8(publisherAddress_->GetValue());
  f.publisherPort = Utf8(publisherPort_->GetValue());
  f.useProxy = useProxy_->GetValue();
  f.proxyAddress = Utf8(proxyAddress_->GetValue());
  f.proxyPort = Utf8(proxyPort_->GetValue());
  f.colorDepth = colorDepth_->GetSelection();
  f.userName = Utf8(userName_->GetValue());
  f.password = Utf8(password_->GetValue());
  return f;
}

}  // namespace quon::channels::ui

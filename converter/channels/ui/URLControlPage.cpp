/*
 * The web channel page: a user choice, HotSync and Memory Card address trees in a notebook, a
 * button column with the total size, and an address field. It serves as the view of UrlPageModel.
 * Control events call the model, and the page offers the model ShowTree, ShowBox, FillUsers,
 * SelectUser and the dialog runners. Background work runs on one worker thread through
 * RunOnWorker, and that thread is joined before the next one starts, on save and on destruction.
 * Each tree item carries its address's exact bytes, and refilling_ keeps tree changes made by code
 * from reaching the address field.
 */
#include "converter/channels/ui/URLControlPage.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dnd.h>
#include <wx/imaglist.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "converter/channels/ConduitInterface.h"
#include "converter/channels/DownloadQueueEngine.h"
#include "converter/channels/UrlPageTexts.h"
#include "converter/channels/ui/AddURLDialog.h"
#include "converter/channels/ui/LegendDialog.h"
#include "converter/channels/ui/SettingsDialog.h"
#include "converter/channels/ui/UrlTreeImages.h"
#include "converter/sheet/ConverterController.h"
#include "converter/sheet/PageLayout.h"
#include "converter/sheet/UiDialogs.h"
#include "platform/window/WindowStacking.h"

namespace quon::channels::ui {

using sheet::CConverterController;

namespace {

// The exact bytes of an item's address; the text shown may differ.
class UrlItemData : public wxTreeItemData {
 public:
  explicit UrlItemData(std::string address) : address(std::move(address)) {}
  std::string address;
};

// The original bytes of a user's name behind its item in the sorted box.
class UserNameData : public wxClientData {
 public:
  explicit UserNameData(std::string name) : name(std::move(name)) {}
  std::string name;
};

// Files hold bytes: UTF-8 where they are, else ISO-8859-1.
wxString Display(const std::string& bytes) {
  // FromUTF8 gives an empty string for bytes that are not valid UTF-8. ISO-8859-1 then maps each
  // byte to one character, e.g. "caf" plus byte 0xE9 shows as "café". Empty input stays empty.
  wxString text = wxString::FromUTF8(bytes);
  if (text.empty() && !bytes.empty()) text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
  return text;
}

std::string Utf8(const wxString& s) { return std::string(s.utf8_str()); }

// Only kQuestion asks Yes/No; the other kinds differ only by icon.
long BoxStyle(BoxKind kind) {
  switch (kind) {
    case BoxKind::kPlain: return wxOK | wxICON_NONE;
    case BoxKind::kError: return wxOK | wxICON_ERROR;
    case BoxKind::kWarning: return wxOK | wxICON_WARNING;
    case BoxKind::kInformation: return wxOK | wxICON_INFORMATION;
    case BoxKind::kQuestion: return wxYES_NO | wxICON_QUESTION;
  }
  // Reached only for a value outside the enumerators.
  return wxOK;
}

}  // namespace

// The legend has no parent, so it is not destroyed with the page; the destructor does that.
CURLControlPage::CURLControlPage() : legend_(new CLegendDlg()) {}

CURLControlPage::~CURLControlPage() {
  // A running transfer is asked to stop first so the join below does not wait for it to finish;
  // model_ is still alive here, since members outlive the destructor body.
  if (worker_.joinable() && model_) model_->StopTransfer();
  JoinWorker();
  if (legend_ != nullptr) legend_->Destroy();
}

bool CURLControlPage::Create(wxWindow* parent, CConverterController* controller, SettingsStore*,
                             std::function<wxDropTarget*()> makeDropTarget) {
  controller_ = controller;
  // Born at the sheet's size: GTK complains about the trees' notebook when
  // it is first laid out in nothing.
  if (!wxPanel::Create(parent, wxID_ANY, wxDefaultPosition, parent->GetClientSize())) return false;
  BuildControls();
  // GTK text fields take file drops as text; here they go where any drop goes.
  if (makeDropTarget) address_->SetDropTarget(makeDropTarget());

  // The model is built only once the controls and the engine exist, since it is handed the page
  // and the engine. Start then gets the handler's user id, or 0 without a handler.
  engine_ = std::make_unique<DownloadQueueEngine>();
  UrlPageModel::Services services;
  services.aide = controller != nullptr ? controller->GetInstallAide() : nullptr;
  services.engine = engine_.get();
  // All of the model's background work goes through RunOnWorker: the work runs on the worker
  // thread, and done runs back on the UI thread.
  services.runner = [this](std::function<void()> work, std::function<void()> done) {
    RunOnWorker(std::move(work), std::move(done));
  };
  model_ = std::make_unique<UrlPageModel>(*this, std::move(services));
  model_->Start(handler_ != nullptr ? handler_->UserId() : 0);
  if (handler_ != nullptr && !handler_->Address().empty()) ShowAddress(handler_->Address());
  return true;
}

void CURLControlPage::BuildControls() {
  const int gap = sheet::PageGap(this);
  // Minimum size in dialog units, so it scales with the font.
  SetMinSize(wxDLG_UNIT(this, wxSize(372, 249)));
  wxSizer* top = BuildUserRow();
  BuildTrees();
  auto* middle = new wxBoxSizer(wxHORIZONTAL);
  middle->Add(tabs_, 1, wxEXPAND | wxRIGHT, gap);
  middle->Add(BuildButtons(), 0, wxEXPAND);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(top, 0, wxEXPAND | wxALL, gap);
  sizer->Add(middle, 1, wxEXPAND | wxLEFT | wxRIGHT, gap);
  sizer->Add(BuildAddressRow(), 0, wxEXPAND | wxALL, gap);
  SetSizer(sizer);
  // Last, since it finds the buttons by id and uses the members the builders set.
  BindControls();
}

wxSizer* CURLControlPage::BuildUserRow() {
  const int gap = sheet::PageGap(this);
  users_ = new wxChoice(this, kUsersId, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_SORT);
  conduit_ = new wxCheckBox(this, kConduitId, urltext::kConduitEnabled);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(new wxStaticText(this, wxID_ANY, urltext::kUserLabel), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  top->Add(users_, 1, wxALIGN_CENTER_VERTICAL);
  top->AddStretchSpacer(1);
  top->Add(conduit_, 0, wxALIGN_CENTER_VERTICAL);
  return top;
}

void CURLControlPage::BuildTrees() {
  tabs_ = new wxNotebook(this, kTabsId, wxDefaultPosition, wxDLG_UNIT(this, wxSize(250, 150)));
  // Every tree gets a hidden, empty root; ShowTree hangs rows under it, and ItemAddress never
  // reports it.
  const long treeStyle = wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE | wxBORDER_NONE;
  hotSyncTree_ = new wxTreeCtrl(tabs_, kHotSyncTreeId, wxDefaultPosition, wxDefaultSize, treeStyle);
  cardTree_ = new wxTreeCtrl(tabs_, kCardTreeId, wxDefaultPosition, wxDefaultSize, treeStyle);
  for (wxTreeCtrl* tree : {hotSyncTree_, cardTree_}) {
    // Each tree and the notebook take ownership of their own image list (release hands it over),
    // so none is shared.
    tree->AssignImageList(MakeUrlTreeImages().release());
    tree->AddRoot("");
  }
  tabs_->AssignImageList(MakeUrlTreeImages().release());
  // Page 0 is HotSync and page 1 is Memory Card; SelectTab and OnTabChanged depend on that order.
  tabs_->AddPage(hotSyncTree_, urltext::kHotSyncTab, true, kUrlIconHotSync);
  tabs_->AddPage(cardTree_, urltext::kMemoryCardTab, false, kUrlIconCard);
}

wxSizer* CURLControlPage::BuildButtons() {
  const int gap = sheet::PageGap(this);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  auto* totalBox = new wxStaticBoxSizer(wxVERTICAL, this, urltext::kTotalSizeGroup);
  total_ = new wxTextCtrl(totalBox->GetStaticBox(), kTotalId, "", wxDefaultPosition, wxDefaultSize,
                          wxTE_READONLY | wxTE_RIGHT);
  totalBox->Add(total_, 0, wxEXPAND | wxALL, gap / 2);
  buttons->Add(totalBox, 0, wxEXPAND | wxBOTTOM, gap);
  const std::pair<int, const char*> commands[] = {{kAddId, urltext::kAddButton},
                                                  {kEditId, urltext::kEditButton},
                                                  {kDeleteId, urltext::kDeleteButton},
                                                  {kSyncId, urltext::kSyncButton},
                                                  {kSettingsId, urltext::kSettingsButton},
                                                  {kSaveToCardId, urltext::kSaveToCardButton},
                                                  {kLegendId, urltext::kLegendButton}};
  for (const auto& [id, label] : commands) {
    auto* button = new wxButton(this, id, label);
    buttons->Add(button, 0, wxEXPAND | wxBOTTOM, gap / 2);
  }
  saveToCard_ = Button(kSaveToCardId);
  legendButton_ = Button(kLegendId);
  saveToCard_->Hide();    // only on the Memory Card tab
  legendButton_->Hide();  // not part of the layout
  return buttons;
}

wxSizer* CURLControlPage::BuildAddressRow() {
  const int gap = sheet::PageGap(this);
  // wxTE_PROCESS_ENTER makes Enter in the field send wxEVT_TEXT_ENTER.
  address_ = new wxTextCtrl(this, kAddressId, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  bottom->Add(new wxStaticText(this, wxID_ANY, urltext::kUrlLabel), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  bottom->Add(address_, 1, wxALIGN_CENTER_VERTICAL);
  return bottom;
}

void CURLControlPage::BindControls() {
  // Add, Edit and Enter all hand the field's text, as UTF-8, to the model's Add.
  auto add = [this](wxCommandEvent&) { model_->Add(Utf8(address_->GetValue())); };
  Button(kAddId)->Bind(wxEVT_BUTTON, add);
  Button(kEditId)->Bind(wxEVT_BUTTON, add);
  address_->Bind(wxEVT_TEXT_ENTER, add);
  // Delete and Sync act on the selected item of the model's tab; with no selection the model gets
  // nullopt.
  Button(kDeleteId)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { model_->Delete(SelectedAddress()); });
  Button(kSyncId)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { model_->ToggleSync(SelectedAddress()); });
  Button(kSettingsId)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { model_->Settings(); });
  saveToCard_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { model_->SaveToCard(); });
  legendButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    legend_->Show();
    legend_->Raise();
  });
  conduit_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { model_->SetConduitEnabled(e.IsChecked()); });
  users_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnUserPicked(); });
  tabs_->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
    // Only page changes of tabs_ itself are acted on.
    if (e.GetEventObject() == tabs_) OnTabChanged();
  });
  hotSyncTree_->Bind(wxEVT_TREE_SEL_CHANGED, &CURLControlPage::OnTreeSelection, this);
  cardTree_->Bind(wxEVT_TREE_SEL_CHANGED, &CURLControlPage::OnTreeSelection, this);
}

// FindWindow searches the page's children by id. The cast presumes the id names a button, and the
// result is null when none is found.
wxButton* CURLControlPage::Button(int id) const { return static_cast<wxButton*>(FindWindow(id)); }

void CURLControlPage::OnActivated() {
  if (controller_ == nullptr) return;
  // On this page the sheet's first button is shown but disabled.
  controller_->SetSheetButtonTexts("Open", "Save", "Exit");
  controller_->EnableSheetButtons(false, true, true);
}

void CURLControlPage::OnSave() { model_->SaveLists(); }

int CURLControlPage::ConfirmClose() { return model_->ConfirmClose(); }

// Stop, join, then write, so the configuration is written with no transfer running.
void CURLControlPage::SaveSettings(SettingsStore&) {
  // The program is ending (a session end cannot be refused while busy).
  if (worker_.joinable()) model_->StopTransfer();
  JoinWorker();
  model_->WriteConfiguration();
}

// Always reports the address as taken; what becomes of it is up to the model.
bool CURLControlPage::TakeAddress(const std::string& address) {
  model_->TakeAddress(address);
  return true;
}

void CURLControlPage::TakeCommandLine(std::uint32_t userId, const std::string& address) {
  // 0 means no user was given.
  if (userId != 0) model_->SelectUserById(userId);
  if (!address.empty()) model_->TakeAddress(address);
}

void CURLControlPage::ShowAddressFromHandler(const std::string& address) { ShowAddress(address); }

// wxNotebook::SetSelection sends the page-change event, so OnTabChanged follows and the model
// learns of the tab.
void CURLControlPage::SelectTab(UrlTab tab) { tabs_->SetSelection(tab == UrlTab::kMemoryCard ? 1 : 0); }

void CURLControlPage::OnTabChanged() {
  const UrlTab tab = tabs_->GetSelection() == 1 ? UrlTab::kMemoryCard : UrlTab::kHotSync;
  // Save to Card shows only on the Memory Card tab; Layout reflows the button column after the
  // change.
  saveToCard_->Show(tab == UrlTab::kMemoryCard);
  Layout();
  model_->ChangeTab(tab);
}

// SetSelection sends no wxEVT_CHOICE, so the pick is handled by hand as if the user had made it.
void CURLControlPage::PickUser(int index) {
  users_->SetSelection(index);
  OnUserPicked();
}

void CURLControlPage::OnUserPicked() {
  const int index = users_->GetSelection();
  if (index == wxNOT_FOUND) return;
  const auto* data = static_cast<UserNameData*>(users_->GetClientObject(static_cast<unsigned>(index)));
  // Picking the current user again does nothing; names compare by their stored bytes, not the
  // shown text.
  if (data != nullptr && data->name == model_->CurrentUserName()) return;
  // When the model refuses the change, the box goes back to the current user, so it does not keep
  // showing a user the model has not taken.
  if (data == nullptr || !model_->ChangeUser(data->name)) {
    if (const auto current = model_->CurrentUserName()) SelectUser(*current);
  }
}

void CURLControlPage::OnTreeSelection(wxTreeEvent& event) {
  // Selection changes made while a tree is refilled or an item is deleted do not come from the
  // user and leave the address field alone.
  if (refilling_) return;
  auto* tree = static_cast<wxTreeCtrl*>(event.GetEventObject());
  // ChangeValue, so filling the field sends no text event.
  if (const auto address = ItemAddress(tree, event.GetItem())) address_->ChangeValue(Display(*address));
}

std::optional<std::string> CURLControlPage::ItemAddress(wxTreeCtrl* tree, const wxTreeItemId& item) const {
  // The hidden root and any invalid item have no address.
  if (!item.IsOk() || item == tree->GetRootItem()) return std::nullopt;
  const auto* data = static_cast<UrlItemData*>(tree->GetItemData(item));
  if (data == nullptr) return std::nullopt;
  return data->address;
}

std::optional<std::string> CURLControlPage::SelectedAddress() const {
  // The tree of the model's tab, not of the notebook's selection.
  wxTreeCtrl* tree = Tree(model_->Tab());
  return ItemAddress(tree, tree->GetSelection());
}

BoxAnswer CURLControlPage::ShowBox(const std::string& text, const std::string& title, BoxKind kind) {
  const int answer = sheet::ShowMessageBox(text, title, BoxStyle(kind), wxGetTopLevelParent(this));
  if (answer == wxYES) return BoxAnswer::kYes;
  if (answer == wxNO) return BoxAnswer::kNo;
  // Anything but Yes or No, including OK or a closed box, reads as kOk.
  return BoxAnswer::kOk;
}

std::optional<std::string> CURLControlPage::FillUsers(const std::vector<std::string>& names) {
  users_->Clear();
  // The choice owns each UserNameData and deletes it on Clear; the original bytes stay there while
  // Display gives the shown text.
  for (const std::string& name : names) users_->Append(Display(name), new UserNameData(name));
  if (users_->IsEmpty()) return std::nullopt;
  // wxCB_SORT sorts the items, so index 0 is the first name in sorted order, not necessarily
  // names[0]; its original bytes are returned.
  users_->SetSelection(0);
  return static_cast<UserNameData*>(users_->GetClientObject(0))->name;
}

std::optional<std::string> CURLControlPage::SelectUser(const std::string& name) {
  const unsigned count = users_->GetCount();
  // The first pass matches by exact bytes, the second by shown text ignoring case. E.g. "ALICE"
  // with only "Alice" listed fails the first pass, matches in the second, and returns "Alice".
  for (bool exact : {true, false}) {
    for (unsigned i = 0; i < count; ++i) {
      const auto* data = static_cast<UserNameData*>(users_->GetClientObject(i));
      if (exact ? data->name == name : users_->GetString(i).IsSameAs(Display(name), false)) {
        users_->SetSelection(static_cast<int>(i));
        return data->name;
      }
    }
  }
  return std::nullopt;
}

void CURLControlPage::ShowTree(UrlTab tab, const std::vector<UrlTreeRow>& rows) {
  wxTreeCtrl* tree = Tree(tab);
  // Freeze holds redrawing until Thaw; refilling_ keeps the deletions and additions from reaching
  // OnTreeSelection.
  tree->Freeze();
  refilling_ = true;
  const wxTreeItemId root = tree->GetRootItem();
  tree->DeleteChildren(root);
  std::vector<wxTreeItemId> items;
  items.reserve(rows.size());
  for (const UrlTreeRow& row : rows) {
    // Rows come parent first: row.parent indexes an earlier row, so items[row.parent] already
    // exists. E.g. rows A (kNoParent) then B (parent 0) put B under A.
    const wxTreeItemId parent = row.parent == kNoParent ? root : items[row.parent];
    items.push_back(tree->AppendItem(parent, Display(row.text), row.image, row.image, new UrlItemData(row.address)));
  }
  refilling_ = false;
  tree->Thaw();
}

wxTreeItemId CURLControlPage::FindItem(wxTreeCtrl* tree, const std::string& address) const {
  // Depth-first search with an explicit stack. It returns the first item whose stored address
  // equals the given bytes, or an invalid id when none does.
  std::vector<wxTreeItemId> pending{tree->GetRootItem()};
  while (!pending.empty()) {
    const wxTreeItemId item = pending.back();
    pending.pop_back();
    if (ItemAddress(tree, item) == address) return item;
    wxTreeItemIdValue cookie;
    std::vector<wxTreeItemId> children;
    for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk(); c = tree->GetNextChild(item, cookie)) {
      children.push_back(c);
    }
    pending.insert(pending.end(), children.rbegin(), children.rend());  // depth first, in order
  }
  return {};
}

void CURLControlPage::RemoveTreeItem(UrlTab tab, const std::string& address) {
  wxTreeCtrl* tree = Tree(tab);
  const wxTreeItemId item = FindItem(tree, address);
  if (!item.IsOk()) return;
  // Deleting can move the selection and send its event; refilling_ keeps that from rewriting the
  // address field.
  refilling_ = true;
  tree->Delete(item);
  refilling_ = false;
}

void CURLControlPage::SelectAddress(UrlTab tab, const std::string& address) {
  wxTreeCtrl* tree = Tree(tab);
  const wxTreeItemId item = FindItem(tree, address);
  if (!item.IsOk()) return;
  // Every ancestor below the hidden root is expanded so the item can be shown.
  for (wxTreeItemId p = tree->GetItemParent(item); p.IsOk() && p != tree->GetRootItem(); p = tree->GetItemParent(p)) {
    tree->Expand(p);
  }
  if (tree->ItemHasChildren(item)) tree->Expand(item);
  // Not guarded by refilling_: the selection event puts the item's address into the address field.
  tree->SelectItem(item);
  tree->EnsureVisible(item);
}

void CURLControlPage::ShowTotal(const std::string& kilobytes) { total_->ChangeValue(kilobytes); }

void CURLControlPage::ShowConduitEnabled(bool enabled) { conduit_->SetValue(enabled); }

void CURLControlPage::ShowAddress(const std::string& address) {
  address_->ChangeValue(Display(address));
  // An address from outside is there to be added: Enter adds it, as after
  // typing it. A hand-off shows this page only after the address came, and
  // at start the window is not up yet: the focus follows once they are.
  CallAfter([this] {
    if (!address_->IsShownOnScreen()) return;
    address_->SetFocus();
    address_->SetInsertionPointEnd();
  });
}

bool CURLControlPage::RunAddUrlDialog(ConduitConfig& config, bool expandLaterAllowed) {
  CAddURLDlg dialog(this, config, expandLaterAllowed);
  // Only OK counts; the dialog stores its fields whatever the answer.
  return dialog.ShowModal() == wxID_OK;
}

void CURLControlPage::RunSettingsDialog(ConduitConfig& config) {
  CSettingsDlg dialog(this, config);
  // The dialog stores on OK by itself; the result is not needed here.
  dialog.ShowModal();
}

std::optional<std::string> CURLControlPage::ChooseCardFile(const std::string& folder, const std::string& name) {
  sheet::FileDialogCall call;
  call.save = true;
  call.message = "Save As";
  call.defaultFolder = folder;
  call.defaultName = name;
  call.filter = urltext::kCardFilter;
  return sheet::ShowFileDialog(call, this);
}

void CURLControlPage::SetBusy(bool busy) {
  if (busy) {
    // Every window of the program (the Legend too) waits for the transfer.
    disabler_ = std::make_unique<wxWindowDisabler>();
    if (controller_ != nullptr) controller_->BeginBusy();
  } else {
    if (controller_ != nullptr) controller_->EndBusy();
    disabler_.reset();
  }
}

void CURLControlPage::RunOnWorker(std::function<void()> work, std::function<void()> done) {
  // At most one worker at a time: a previous one is joined first, which holds the UI thread until
  // its work returns.
  JoinWorker();
  // The progress window a transfer opens stays above the window it greys.
  if (auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(this))) {
    quon::ConduitInterface_SetOwnerWindow(window::X11WindowId(*top));
  }
  // The thread runs work, then queues done to the UI thread. There the finished thread is joined
  // before done runs, so done may itself start another worker.
  worker_ = std::thread([this, work = std::move(work), done = std::move(done)] {
    work();
    CallAfter([this, done] {
      JoinWorker();
      done();
    });
  });
}

void CURLControlPage::JoinWorker() {
  // Does nothing when no thread was started or it has been joined already.
  if (worker_.joinable()) worker_.join();
}

}  // namespace quon::channels::ui

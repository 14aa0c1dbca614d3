#pragma once
// "Convert URL": the third page of the sheet. For the HotSync user picked in
// its box it shows the user's two URL lists as trees on the tabs "HotSync
// URLs" and "Memory Card", and adds, edits, deletes and switches off
// addresses, edits the settings, saves the lists (the sheet's Save) and
// builds a web archive for a memory card ("Save to Card"). The logic lives
// in quon::UrlPageModel; this panel shows it and runs its transfers on a
// worker thread.

#include <wx/panel.h>
#include <wx/treectrl.h>

#include <memory>
#include <thread>

#include "converter/channels/UrlPageModel.h"
#include "converter/channels/URLHandler.h"
#include "converter/sheet/SheetPage.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxDropTarget;
class wxNotebook;
class wxTextCtrl;
class wxWindowDisabler;
class wxSizer;

namespace quon::sheet {
class CConverterController;
}

namespace quon::channels::ui {

class CLegendDlg;

class CURLControlPage : public wxPanel,
                        public sheet::ISheetPage,
                        public IUrlPageView,
                        public IUrlHandlerPage {
 public:
  // Window ids of the page's controls.
  enum : int {
    kAddressId = 1003, kHotSyncTreeId = 1006, kCardTreeId = 1007, kTabsId = 1051,
    kAddId = 1000, kDeleteId = 1001, kEditId = 1031, kSyncId = 1029, kSettingsId = 1027,
    kTotalId = 1035, kConduitId = 1036, kSaveToCardId = 1055, kUsersId = 1056, kLegendId = 1089,
  };

  CURLControlPage();
  ~CURLControlPage() override;

  // Two steps: the command-line handler binds to the page object before its
  // window exists. The page transfers through the download queue.
  bool Create(wxWindow* parent, sheet::CConverterController* controller, SettingsStore* settings,
              std::function<wxDropTarget*()> makeDropTarget);

  // ISheetPage
  wxWindow* PageWindow() override { return this; }
  void OnActivated() override;
  void OnSave() override;
  int ConfirmClose() override;
  void SaveSettings(SettingsStore& settings) override;
  bool TakeAddress(const std::string& address) override;

  // "-u <id>" and "-a <address>" of a second start: that user (asked first
  // about unsaved lists) and that address in the URL field; 0 and "" leave
  // them as they are.
  void TakeCommandLine(std::uint32_t userId, const std::string& address);

  // IUrlHandlerPage
  void SetUrlHandler(CURLHandler* handler) override { handler_ = handler; }
  void ShowAddressFromHandler(const std::string& address) override;

  // IUrlPageView
  BoxAnswer ShowBox(const std::string& text, const std::string& title, BoxKind kind) override;
  std::optional<std::string> FillUsers(const std::vector<std::string>& names) override;
  std::optional<std::string> SelectUser(const std::string& name) override;
  void ShowTree(UrlTab tab, const std::vector<UrlTreeRow>& rows) override;
  void RemoveTreeItem(UrlTab tab, const std::string& address) override;
  void SelectAddress(UrlTab tab, const std::string& address) override;
  void ShowTotal(const std::string& kilobytes) override;
  void ShowConduitEnabled(bool enabled) override;
  void ShowAddress(const std::string& address) override;
  bool RunAddUrlDialog(ConduitConfig& config, bool expandLaterAllowed) override;
  void RunSettingsDialog(ConduitConfig& config) override;
  std::optional<std::string> ChooseCardFile(const std::string& folder, const std::string& name) override;
  void SetBusy(bool busy) override;

  // Read and driven by tests.
  UrlPageModel& Model() { return *model_; }
  wxChoice* Users() const { return users_; }
  wxTreeCtrl* Tree(UrlTab tab) const { return tab == UrlTab::kMemoryCard ? cardTree_ : hotSyncTree_; }
  wxNotebook* Tabs() const { return tabs_; }
  wxTextCtrl* AddressField() const { return address_; }
  wxTextCtrl* TotalField() const { return total_; }
  wxCheckBox* ConduitBox() const { return conduit_; }
  wxButton* Button(int id) const;
  CLegendDlg* Legend() const { return legend_; }
  // The address of an item, or of the current tree's selection.
  std::optional<std::string> ItemAddress(wxTreeCtrl* tree, const wxTreeItemId& item) const;
  std::optional<std::string> SelectedAddress() const;
  // The tab as a click on it changes it; the user box as a pick changes it.
  void SelectTab(UrlTab tab);
  void PickUser(int index);

 private:
  // The page's controls, row by row, then their events.
  void BuildControls();
  wxSizer* BuildUserRow();
  void BuildTrees();
  wxSizer* BuildButtons();
  wxSizer* BuildAddressRow();
  void BindControls();
  void OnTabChanged();
  void OnUserPicked();
  void OnTreeSelection(wxTreeEvent& event);
  void RunOnWorker(std::function<void()> work, std::function<void()> done);
  void JoinWorker();
  wxTreeItemId FindItem(wxTreeCtrl* tree, const std::string& address) const;

  sheet::CConverterController* controller_ = nullptr;
  CURLHandler* handler_ = nullptr;
  std::unique_ptr<ITransferEngine> engine_;
  std::unique_ptr<UrlPageModel> model_;
  CLegendDlg* legend_ = nullptr;
  std::thread worker_;
  std::unique_ptr<wxWindowDisabler> disabler_;
  bool refilling_ = false;

  wxChoice* users_ = nullptr;
  wxNotebook* tabs_ = nullptr;
  wxTreeCtrl* hotSyncTree_ = nullptr;
  wxTreeCtrl* cardTree_ = nullptr;
  wxTextCtrl* address_ = nullptr;
  wxTextCtrl* total_ = nullptr;
  wxCheckBox* conduit_ = nullptr;
  wxButton* saveToCard_ = nullptr;
  wxButton* legendButton_ = nullptr;
};

}  // namespace quon::channels::ui

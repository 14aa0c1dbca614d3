#pragma once
// The "Convert URL" page without its windows: the HotSync user and that
// user's two URL lists and settings, the operations of the page's buttons
// and the transfers they start. The page (a wx panel) shows what this model
// asks of IUrlPageView and forwards the user's actions to it; tests drive it
// with a stand-in view and queue.
//
// A transfer ("Add" without "Expand the website later", and "Save to Card")
// runs away from the window thread: the view is busy meanwhile (disabled,
// wait cursor), and the model is not touched until the transfer has ended.
// Whatever the transfer has to tell the user is shown after that, once its
// progress window has gone, so that no box ever opens under that window.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/channels/ConduitConfig.h"
#include "converter/channels/ConduitInterface.h"
#include "converter/channels/UrlList.h"
#include "converter/channels/UrlTransfer.h"
#include "converter/channels/UrlTreePlan.h"

namespace quon {

namespace hotsync {
class InstallAide;
}

enum class UrlTab { kHotSync = 0, kMemoryCard = 1 };

enum class BoxKind { kPlain, kError, kWarning, kInformation, kQuestion };  // a question has Yes and No
// A question closed without an answer (Escape, its close button) may come
// back as kOk: only kYes agrees.
enum class BoxAnswer { kOk, kYes, kNo };

// ConfirmClose's refusal.
inline constexpr int kRefuseClose = 9;

class IUrlPageView {
 public:
  virtual ~IUrlPageView() = default;
  virtual BoxAnswer ShowBox(const std::string& text, const std::string& title, BoxKind kind) = 0;
  // Fills the sorted user box and selects its first item: that item's name,
  // or nullopt for an empty box.
  virtual std::optional<std::string> FillUsers(const std::vector<std::string>& names) = 0;
  // Selects `name` in the user box (its own spelling, else one that differs
  // only in case): the name selected, or nullopt when there is none.
  virtual std::optional<std::string> SelectUser(const std::string& name) = 0;
  virtual void ShowTree(UrlTab tab, const std::vector<UrlTreeRow>& rows) = 0;
  // Removes the address's item with its children.
  virtual void RemoveTreeItem(UrlTab tab, const std::string& address) = 0;
  // Selects the address's item, its ancestors expanded, and scrolls to it.
  virtual void SelectAddress(UrlTab tab, const std::string& address) = 0;
  virtual void ShowTotal(const std::string& kilobytes) = 0;
  virtual void ShowConduitEnabled(bool enabled) = 0;
  virtual void ShowAddress(const std::string& address) = 0;
  // "Add URL" on the record; true for OK. The dialog stores its fields into
  // the record whichever way it closes.
  virtual bool RunAddUrlDialog(ConduitConfig& config, bool expandLaterAllowed) = 0;
  // "Settings" on the record (OK stores, Cancel does not).
  virtual void RunSettingsDialog(ConduitConfig& config) = 0;
  // The card file chosen in a save dialog (which asks before replacing a
  // file); nullopt when cancelled.
  virtual std::optional<std::string> ChooseCardFile(const std::string& folder, const std::string& name) = 0;
  virtual void SetBusy(bool busy) = 0;
};

// Runs `work` away from the window thread and then `done` on it.
using TransferRunner = std::function<void(std::function<void()> work, std::function<void()> done)>;

class UrlPageModel {
 public:
  struct Services {
    const hotsync::InstallAide* aide = nullptr;  // null: there are no HotSync users
    ITransferEngine* engine = nullptr;
    ConduitOptions progress;                     // how syncmeter is started
    TransferRunner runner;                       // unset: work and done at once, in the caller
  };

  UrlPageModel(IUrlPageView& view, Services services);
  ~UrlPageModel();
  UrlPageModel(const UrlPageModel&) = delete;
  UrlPageModel& operator=(const UrlPageModel&) = delete;

  // Fills the user box and reads the first user's files; then switches to
  // the user the command line named by id, when there is such a user.
  void Start(std::uint32_t commandLineUserId);
  // A user named by id on a later command line, picked as in the box; an id
  // that names no user, or the user already shown, changes nothing.
  void SelectUserById(std::uint32_t id);
  // A user picked in the box. With unsaved lists the user is asked first:
  // false when the lists are kept (the box should show CurrentUserName()).
  // The previous user's settings are written, the new user's read over the
  // defaults.
  bool ChangeUser(const std::string& name);
  void ChangeTab(UrlTab tab);
  // "Add" and "Edit" (the same operation) with the URL field's text.
  void Add(std::string_view typed);
  // "Delete" and "Sync / No Sync" on the selected item's address.
  void Delete(const std::optional<std::string>& selected);
  void ToggleSync(const std::optional<std::string>& selected);
  void Settings();
  void SaveToCard();
  // The sheet's Save: both lists into the user's folder; the answer of the
  // box that tells how it went.
  BoxAnswer SaveLists();
  // The sheet's Exit: kRefuseClose when unsaved lists are to be kept.
  int ConfirmClose();
  void SetConduitEnabled(bool enabled);
  // The user's settings into their file (when the page goes away); 0, or the
  // errno of a failure (which the user is shown).
  int WriteConfiguration();
  // An address handed over by the browser; while a transfer runs it is shown
  // once the transfer has ended.
  void TakeAddress(const std::string& address);
  // Asks a running transfer to stop at once (the program is ending); the
  // runner's thread must still be waited for.
  void StopTransfer();

  bool Busy() const { return busy_; }
  bool Modified() const { return modified_; }
  UrlTab Tab() const { return tab_; }
  std::uint32_t UserId() const { return userId_; }
  const std::optional<std::string>& CurrentUserName() const { return userName_; }
  URLList& List(UrlTab tab) { return tab == UrlTab::kMemoryCard ? *cardList_ : *hotSyncList_; }
  ConduitConfig& Config() { return *config_; }

 private:
  struct Outcome;

  URLList& CurrentList() { return List(tab_); }
  // A question whose Yes discards or replaces something: true for Yes only.
  bool Confirmed(const std::string& question);
  void ReadUserFiles();
  // Unless `writeCurrentSettings`, the user shown so far had nothing changed.
  void SwitchToUserId(std::uint32_t id, bool writeCurrentSettings);
  void FillTree(UrlTab tab);
  void ShowCurrentTotal();
  std::optional<std::filesystem::path> UserFile(std::string_view name) const;
  void RunTransfer(std::function<void()> work, std::function<void()> done);
  void ShowHeldMessages(Outcome& outcome);
  std::unique_ptr<ConduitControl> StartProgress();
  void StopProgress(std::unique_ptr<ConduitControl> progress);
  void WriteCard(ConduitControl& progress, DocCollection& collection, const std::filesystem::path& file,
                 Outcome& outcome);

  IUrlPageView& view_;
  Services services_;
  std::unique_ptr<ConduitConfig> config_;
  std::unique_ptr<URLList> hotSyncList_;
  std::unique_ptr<URLList> cardList_;
  std::uint32_t userId_ = 0;
  std::optional<std::string> userName_;
  UrlTab tab_ = UrlTab::kHotSync;
  bool modified_ = false;
  // A list file that exists but could not be read; Save must not replace it.
  bool unreadList_ = false;
  bool busy_ = false;
  std::optional<std::string> pendingAddress_;

  // The running transfer's progress window, for StopTransfer.
  std::mutex progressMutex_;
  ConduitControl* activeProgress_ = nullptr;
  std::atomic<bool> stopping_{false};
};

}  // namespace quon

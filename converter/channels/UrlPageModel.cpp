/*
 * Drives the "Convert URL" page. It holds the current user's configuration record and both URL
 * lists, acts on the page's commands through the view, and runs downloads through the services'
 * engine. A user switch writes the previous user's configuration, resets the record and rereads
 * both lists. Edits set modified_, which a successful save or a confirmed discard clears.
 * Transfers go through RunTransfer: busy_ blocks list edits, user switches and saves until the
 * finishing step, which shows the results held in an Outcome and any address that arrived
 * meanwhile.
 */
#include "converter/channels/UrlPageModel.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "converter/channels/ChannelFiles.h"
#include "converter/channels/DocCollection.h"
#include "converter/channels/QhttpCancel.h"
#include "converter/channels/TransferMessages.h"
#include "converter/channels/UrlAddressInput.h"
#include "converter/channels/UrlListEdit.h"
#include "converter/channels/UrlListFile.h"
#include "converter/channels/UrlPageTexts.h"
#include "converter/channels/WebArchive.h"
#include "converter/pdb/PDB.h"
#include "converter/pdb/PalmDatabaseFormat.h"
#include "platform/fs/AtomicFile.h"
#include "platform/hotsync/InstallAide.h"
#include "platform/log/Log.h"

namespace quon {

using namespace urltext;

// Shared through a shared_ptr by the two steps of one transfer: the work step fills it and the
// done step reads it.
struct UrlPageModel::Outcome {
  enum class Result { kNoProgressWindow, kNoQueue, kDone };
  Result result = Result::kDone;
  // Shown once the progress window has gone.
  HeldTransferMessages messages;
  bool writeFailed = false;
  bool stopped = false;
  std::size_t omittedDocuments = 0;
};

namespace {

void LogCannotWrite(const std::filesystem::path& file, const char* cause) {
  log::DiagnosticF("cannot write %s: %s\n", file.c_str(), cause);
}

// Only the first "%s" is replaced: "Replace %s?" with "a.pdb" gives "Replace a.pdb?". A text
// without "%s" is returned as is.
std::string ReplacePlaceholder(std::string_view text, const std::string& value) {
  const std::size_t at = text.find("%s");
  if (at == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, at)) + value + std::string(text.substr(at + 2));
}

}  // namespace

UrlPageModel::UrlPageModel(IUrlPageView& view, Services services)
    : view_(view),
      services_(std::move(services)),
      config_(ConduitConfig_New()),
      hotSyncList_(URLList_New()),
      cardList_(URLList_New()) {}

UrlPageModel::~UrlPageModel() = default;

void UrlPageModel::Start(std::uint32_t commandLineUserId) {
  std::vector<std::string> names;
  if (services_.aide != nullptr) {
    const int count = services_.aide->GetUserCount();
    for (int i = 0; i < count; ++i) {
      if (auto name = services_.aide->GetUserName(i)) names.push_back(std::move(*name));
    }
  }
  // FillUsers returns the name it shows first, if any, and ChangeUser then loads that user.
  // Without one, the page still reads the files and fills both trees from the current record.
  if (const auto first = view_.FillUsers(names)) {
    ChangeUser(*first);
  } else {
    ReadUserFiles();
    view_.ShowConduitEnabled(config_->conduitEnabled != 0);
    FillTree(UrlTab::kMemoryCard);
    FillTree(UrlTab::kHotSync);
  }
  // Nothing was changed yet: the first user's settings need no writing.
  SwitchToUserId(commandLineUserId, false);
}

void UrlPageModel::SelectUserById(std::uint32_t id) {
  if (!busy_) SwitchToUserId(id, true);
}

void UrlPageModel::SwitchToUserId(std::uint32_t id, bool writeCurrentSettings) {
  if (id == 0 || services_.aide == nullptr) return;
  const auto name = services_.aide->GetUserNameFromID(id);
  if (!name) return;  // no such user: the one shown stays
  const auto shown = userName_;
  const auto selected = view_.SelectUser(*name);
  // selected is the name the box actually shows after SelectUser. Nothing happens when none is
  // shown or it is the user already loaded.
  if (!selected || selected == shown) return;
  // Clearing userId_ makes ChangeUser skip WriteConfiguration for the user shown now.
  if (!writeCurrentSettings) userId_ = 0;
  // Lists the user chose to keep: the box shows their user again.
  if (!ChangeUser(*selected) && shown) view_.SelectUser(*shown);
}

bool UrlPageModel::ChangeUser(const std::string& name) {
  if (busy_) return false;
  // A refused question leaves the user, record and lists as they were, and returns false so the
  // caller reselects the previous name.
  if (modified_ && !Confirmed(kCloseQuestion)) return false;
  // What was changed for the previous user is kept in that user's file.
  if (userId_ != 0) WriteConfiguration();

  userName_ = name;
  userId_ = 0;
  if (services_.aide != nullptr) userId_ = services_.aide->GetUserIDFromName(name).value_or(0);
  // No key of the previous user's file may carry over to this user.
  *config_ = ConduitConfig{};
  if (userId_ != 0) ConduitConfig_Read(*config_, *services_.aide, userId_);
  ReadUserFiles();
  modified_ = false;
  view_.ShowConduitEnabled(config_->conduitEnabled != 0);
  FillTree(UrlTab::kMemoryCard);
  FillTree(UrlTab::kHotSync);
  return true;
}

std::optional<std::filesystem::path> UrlPageModel::UserFile(std::string_view name) const {
  if (services_.aide == nullptr || userId_ == 0) return std::nullopt;
  return ChannelFilePath(*services_.aide, userId_, name);
}

void UrlPageModel::ReadUserFiles() {
  // unreadList_ is worked out again for each user. Any list file that exists but fails to read
  // sets it, and SaveLists then writes neither file.
  unreadList_ = false;
  const std::pair<UrlTab, std::string_view> files[] = {{UrlTab::kHotSync, kHotSyncListFileName},
                                                        {UrlTab::kMemoryCard, kMemoryCardListFileName}};
  for (const auto& [tab, name] : files) {
    URLList& list = List(tab);
    URLList_Clear(list);
    const auto path = UserFile(name);
    // Without a user folder the list stays empty, and that does not count as unreadable.
    if (!path) continue;
    if (const int error = URLList_Read(list, *path); error != 0) {
      log::DiagnosticF("cannot read %s: %s\n", path->c_str(), std::strerror(error));
      unreadList_ = true;
    }
  }
}

void UrlPageModel::FillTree(UrlTab tab) {
  URLList& list = List(tab);
  // Recomputed each time, because removals and edits leave totalSize as it was.
  URLList_UpdateTotalSize(list);
  view_.ShowTree(tab, PlanUrlTree(list, tab == UrlTab::kMemoryCard));
  if (tab == tab_) view_.ShowTotal(TotalSizeText(list.totalSize));
}

void UrlPageModel::ShowCurrentTotal() {
  URLList_UpdateTotalSize(CurrentList());
  view_.ShowTotal(TotalSizeText(CurrentList().totalSize));
}

void UrlPageModel::ChangeTab(UrlTab tab) {
  tab_ = tab;
  ShowCurrentTotal();
}

void UrlPageModel::Add(std::string_view typed) {
  if (busy_) return;
  const auto address = NormalizeTypedAddress(typed);
  if (!address) {
    view_.ShowBox(kNoUrl, kErrorTitle, BoxKind::kError);
    return;
  }
  // The dialog is told whether "Expand the website later" is allowed, which is only off the Memory
  // Card tab. A false return, as on cancel, adds nothing.
  if (!view_.RunAddUrlDialog(*config_, tab_ != UrlTab::kMemoryCard)) return;

  modified_ = true;
  // The tab and list are captured now, since ChangeTab still works during a transfer and the done
  // step must refresh the tab that was added to.
  const UrlTab tab = tab_;
  URLList* list = &CurrentList();
  URLEntry* entry = &AddOrRelistAddress(*list, *address);
  // Expanding later only gives the entry its options and E; no download runs now.
  if (config_->expandLater != 0) {
    SetEntryOptions(*entry, *config_);
    entry->flags |= kUrlFlagExpand;
    FillTree(tab);
    return;
  }

  // The transfer works on copies: the record stays the window thread's.
  const ConduitConfig options = *config_;
  const TransferSettings settings = TransferSettingsFrom(options);
  auto outcome = std::make_shared<Outcome>();
  RunTransfer(
      [this, outcome, options, settings, list, entry] {
        auto progress = StartProgress();
        if (!progress) {
          outcome->result = Outcome::Result::kNoProgressWindow;
          return;
        }
        ConduitInterface_SendPosition(-1);  // the animation: the number of pages is not known
        if (auto queue = services_.engine->Create(settings, *list, *progress, nullptr, outcome->messages)) {
          // Options and E are set only once a queue exists, and E is cleared after Finish, so the
          // list keeps no E for this entry.
          SetEntryOptions(*entry, options);
          entry->flags |= kUrlFlagExpand;
          queue->AddItem(*entry);
          queue->Finish();
          entry->flags &= static_cast<std::uint8_t>(~kUrlFlagExpand);
        } else {
          outcome->result = Outcome::Result::kNoQueue;
        }
        StopProgress(std::move(progress));
      },
      [this, outcome, list, entry, tab] {
        if (outcome->result == Outcome::Result::kNoProgressWindow) {
          view_.ShowBox(kSyncMeterMissing, kSyncMeterMissingTitle, BoxKind::kPlain);
        } else if (outcome->result == Outcome::Result::kNoQueue) {
          // Without a queue, the entry just added or relisted is taken out again. When the
          // progress window was missing, the entry stays listed.
          URLList_Remove(*list, entry);
        }
        FillTree(tab);
        ShowHeldMessages(*outcome);
      });
}

void UrlPageModel::Delete(const std::optional<std::string>& selected) {
  if (busy_) return;
  if (!selected || selected->empty()) {
    view_.ShowBox(kNoSelection, kErrorTitle, BoxKind::kError);
    return;
  }
  if (!Confirmed(kDeleteQuestion)) return;
  // URLList_Find returns null for an address no longer listed, and RemoveSubtree then does
  // nothing; the tree item is removed either way.
  RemoveSubtree(CurrentList(), URLList_Find(CurrentList(), *selected));
  view_.RemoveTreeItem(tab_, *selected);
  ShowCurrentTotal();
  modified_ = true;
}

void UrlPageModel::ToggleSync(const std::optional<std::string>& selected) {
  if (busy_ || !selected) return;
  URLEntry* entry = URLList_Find(CurrentList(), *selected);
  if (entry != nullptr) ToggleNoSync(*entry);
  // modified_ is set and the tree refilled even when the address is not found; the selection is
  // restored only for a found entry.
  modified_ = true;
  FillTree(tab_);
  if (entry != nullptr) view_.SelectAddress(tab_, *selected);
}

void UrlPageModel::Settings() {
  if (!busy_) view_.RunSettingsDialog(*config_);
}

void UrlPageModel::SaveToCard() {
  if (busy_) return;
  std::string folder, name;
  if (config_->memoryCardPath) {
    const std::filesystem::path last(*config_->memoryCardPath);
    folder = last.parent_path().string();
    name = last.filename().string();
  }
  const auto chosen = view_.ChooseCardFile(folder, name);
  if (!chosen || chosen->empty()) return;
  std::filesystem::path file(*chosen);
  // An extension the user typed is kept and triggers no question here; only an added extension
  // gets the replace question.
  if (!file.has_extension()) {
    // The save dialog asked about the name without its extension.
    file += kCardExtension;
    std::error_code error;
    if (std::filesystem::exists(file, error) &&
        !Confirmed(ReplacePlaceholder(kReplaceQuestion, file.filename().string()))) {
      return;
    }
  }
  // The path is stored in the record before the check, so a failed check still offers this file in
  // the chooser next time.
  ConduitConfig_SetMemoryCardPath(*config_, file.string());
  // Known before a transfer that may take minutes, a full card too (room for
  // the archive's header at least); the write at its end is checked all the
  // same, for a card that fills up meanwhile.
  if (const int error = fs::CheckReplaceable(file, pdb_format::kHeaderSize); error != 0) {
    LogCannotWrite(file, std::strerror(error));
    view_.ShowBox(kWriteError, kErrorTitle, BoxKind::kError);
    return;
  }

  const TransferSettings settings = TransferSettingsFrom(*config_);
  URLList* list = cardList_.get();
  auto outcome = std::make_shared<Outcome>();
  RunTransfer(
      [this, outcome, settings, list, file] {
        auto progress = StartProgress();
        if (!progress) {
          outcome->result = Outcome::Result::kNoProgressWindow;
          return;
        }
        ConduitInterface_SendPosition(-1);
        auto collection = DocCollection_new();
        if (auto queue = services_.engine->Create(settings, *list, *progress, collection.get(), outcome->messages)) {
          // Only the entries without N are fetched: the bar reaches its end.
          ConduitInterface_SendRange(static_cast<int>(CountSyncedEntries(*list)));
          for (URLEntry* e = list->head; e != nullptr; e = e->next) {
            if ((e->flags & kUrlFlagNoSync) == 0) queue->AddItem(*e);
          }
          queue->Finish();
          queue.reset();
          WriteCard(*progress, *collection, file, *outcome);
        } else {
          outcome->result = Outcome::Result::kNoQueue;  // nothing is written
        }
        StopProgress(std::move(progress));
      },
      [this, outcome] {
        // Held messages come first. After them comes at most one of the missing-window box and the
        // write error, or else the stopped and omitted-document warnings, which can both appear.
        ShowHeldMessages(*outcome);
        if (outcome->result == Outcome::Result::kNoProgressWindow) {
          view_.ShowBox(kSyncMeterMissing, kSyncMeterMissingTitle, BoxKind::kPlain);
        } else if (outcome->writeFailed) {
          view_.ShowBox(kWriteError, kErrorTitle, BoxKind::kError);
        } else if (outcome->result == Outcome::Result::kDone) {
          if (outcome->stopped) view_.ShowBox(std::string(PartialArchiveMessage()), kCardTitle, BoxKind::kWarning);
          if (outcome->omittedDocuments != 0) {
            view_.ShowBox(OmittedDocumentsMessage(outcome->omittedDocuments), kCardTitle, BoxKind::kWarning);
          }
        }
      });
}

void UrlPageModel::WriteCard(ConduitControl& progress, DocCollection& collection, const std::filesystem::path& file,
                             Outcome& outcome) {
  // A stopped transfer still writes an archive of what was fetched; stopped only adds a warning.
  outcome.stopped = progress.stop != 0;
  // cause holds a fixed text, while error holds an errno turned into text at the end. Either one
  // marks the write as failed.
  const char* cause = nullptr;
  int error = 0;
  try {
    WebArchiveReport report;
    auto archive = WebArchive_build(collection, file.filename().string(), &report);
    outcome.omittedDocuments = report.omittedDocuments;
    if (!archive) {
      cause = "the web archive could not be built";
    } else if (auto bytes = PDB_serialize(*archive); !bytes) {
      error = EFBIG;  // too large for a database file (PDB_serialize has said so)
    } else {
      archive.reset();  // the bytes are all that is left to write
      if (!fs::WriteFileAtomically(file, *bytes, &error) && error == 0) error = EIO;
    }
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  }
  if (cause == nullptr && error != 0) cause = std::strerror(error);
  if (cause != nullptr) {
    LogCannotWrite(file, cause);
    outcome.writeFailed = true;
  }
}

BoxAnswer UrlPageModel::SaveLists() {
  // While busy, the save is skipped and kOk returned, without writing anything or clearing
  // modified_.
  if (busy_) return BoxAnswer::kOk;
  const auto hotSync = UserFile(kHotSyncListFileName);
  const auto card = UserFile(kMemoryCardListFileName);
  bool written = false;
  // Without a user folder, or with a list that could not be read, neither file is written and the
  // error box is shown.
  if (!hotSync || !card) {
    log::Diagnostic("no HotSync user folder: the URL lists were not saved\n");
  } else if (unreadList_) {
    // Writing would replace a list the user never saw.
    log::Diagnostic("a URL list of this user could not be read: not replaced\n");
  } else {
    const int hotSyncError = URLList_Write(*hotSyncList_, *hotSync);
    const int cardError = URLList_Write(*cardList_, *card);
    // Each file is tried even when the other failed, and each failure is logged.
    for (const auto& [error, path] : {std::pair{hotSyncError, *hotSync}, std::pair{cardError, *card}}) {
      if (error != 0) log::DiagnosticF("cannot write %s: %s\n", path.c_str(), std::strerror(error));
    }
    written = hotSyncError == 0 && cardError == 0;
  }
  // A failed save keeps modified_ set, so closing still asks.
  if (!written) return view_.ShowBox(kWriteError, kErrorTitle, BoxKind::kError);
  const BoxAnswer answer = view_.ShowBox(kSavedText, kSavedTitle, BoxKind::kInformation);
  modified_ = false;
  return answer;
}

int UrlPageModel::ConfirmClose() {
  // Closing asks only when something was changed; any answer but Yes returns kRefuseClose.
  return modified_ && !Confirmed(kCloseQuestion) ? kRefuseClose : 0;
}

bool UrlPageModel::Confirmed(const std::string& question) {
  // Each question here discards or replaces something: a box closed without
  // an answer (Escape, its close button) must keep it, as No does.
  return view_.ShowBox(question, kConfirmTitle, BoxKind::kQuestion) == BoxAnswer::kYes;
}

// Changes only the record, without setting modified_; the record reaches the file through
// WriteConfiguration.
void UrlPageModel::SetConduitEnabled(bool enabled) { config_->conduitEnabled = enabled ? 1 : 0; }

int UrlPageModel::WriteConfiguration() {
  const auto path = UserFile(kConduitConfigFileName);
  if (!path) {
    log::Diagnostic("no HotSync user folder: the web channel settings were not saved\n");
    // With no user folder this returns ENOENT without a box; a failed write also shows the error
    // box.
    return ENOENT;
  }
  const int error = ConduitConfig_WriteFile(*config_, *path);
  if (error != 0) {
    log::DiagnosticF("cannot write %s: %s\n", path->c_str(), std::strerror(error));
    view_.ShowBox(kWriteError, kErrorTitle, BoxKind::kError);
  }
  return error;
}

void UrlPageModel::TakeAddress(const std::string& address) {
  // An address that arrives during a transfer waits in pendingAddress_ until the transfer
  // finishes; a later one replaces it.
  if (busy_) pendingAddress_ = address;
  else view_.ShowAddress(address);
}

void UrlPageModel::RunTransfer(std::function<void()> work, std::function<void()> done) {
  busy_ = true;
  stopping_ = false;
  view_.SetBusy(true);
  // busy_ is cleared before done runs, so the boxes and refreshes in done see an idle page. The
  // pending address is shown last.
  auto finish = [this, done = std::move(done)] {
    busy_ = false;
    view_.SetBusy(false);
    done();
    if (pendingAddress_) {
      view_.ShowAddress(*pendingAddress_);
      pendingAddress_.reset();
    }
  };
  // Without a runner, the work runs on the calling thread, followed directly by finish.
  if (services_.runner) {
    services_.runner(std::move(work), std::move(finish));
  } else {
    work();
    finish();
  }
}

void UrlPageModel::ShowHeldMessages(Outcome& outcome) {
  for (const TransferMessage& m : outcome.messages.Take()) {
    // The title picks the box kind: the transfer error title gives an error box, and any other
    // title an information box.
    view_.ShowBox(m.text, m.title, m.title == kTransferErrorTitle ? BoxKind::kError : BoxKind::kInformation);
  }
}

std::unique_ptr<ConduitControl> UrlPageModel::StartProgress() {
  auto progress = ConduitInterface_Start(services_.progress);
  // The control is recorded under the lock, and a stop requested before it existed is applied to
  // it. A StopTransfer that comes before the window opens therefore still stops the transfer.
  std::lock_guard lock(progressMutex_);
  activeProgress_ = progress.get();
  if (progress && stopping_) progress->stop = 1;
  return progress;
}

void UrlPageModel::StopProgress(std::unique_ptr<ConduitControl> progress) {
  {
    std::lock_guard lock(progressMutex_);
    // Cleared under the lock before the control is destroyed, so StopTransfer, which writes under
    // the same lock, never reaches a freed control.
    activeProgress_ = nullptr;
  }
  ConduitInterface_Stop(std::move(progress));
}

void UrlPageModel::StopTransfer() {
  stopping_ = true;
  // The HTTP client's cancel is set as well, since the progress control may not exist yet.
  QHTTPClient_SetCancel(1);
  std::lock_guard lock(progressMutex_);
  if (activeProgress_ != nullptr) activeProgress_->stop = 1;
}

}  // namespace quon

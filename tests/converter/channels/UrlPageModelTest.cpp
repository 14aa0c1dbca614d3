// The "Convert URL" page's flows without windows: a stand-in view and queue,
// real HotSync user folders and a stand-in syncmeter.
#include "converter/channels/UrlPageModel.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "converter/channels/ChannelFiles.h"
#include "converter/channels/DocCollection.h"
#include "converter/channels/DocumentWriter.h"
#include "converter/channels/QhttpCancel.h"
#include "converter/channels/QhttpClient.h"
#include "converter/channels/TransferMessages.h"
#include "converter/channels/UrlListFile.h"
#include "converter/channels/UrlPageTexts.h"
#include "converter/channels/WebDocumentFormat.h"
#include "converter/pdb/PDB.h"
#include "platform/hotsync/HotSyncFolder.h"
#include "platform/hotsync/InstallAide.h"
#include "tests/support/KilledWrite.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempFolder.h"

// Allocations of more than this many bytes fail while it is nonzero: how a
// test runs out of memory at the largest allocation of a flow.
static std::atomic<std::size_t> gFailAllocationsOver{0};

// Replaces global new. While gFailAllocationsOver is nonzero, any request larger than it throws
// bad_alloc: with the limit at 100000, a 120000-byte request fails and a 4-byte one succeeds. A
// zero-byte request gets one byte, so it still gets a distinct pointer.
void* operator new(std::size_t size) {
  const std::size_t limit = gFailAllocationsOver.load();
  void* memory = (limit != 0 && size > limit) ? nullptr : std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
// Both replaced, so that every allocation checker sees malloc and free only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
// The sized form frees the same way, so memory from the replaced new is always released with free.
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace quon {
namespace {

using namespace urltext;
namespace fs = std::filesystem;

// One message box as the view was asked to show it, together with whether the progress program was
// still running at that moment.
struct Box {
  std::string text;
  std::string title;
  BoxKind kind;
  bool progressWindowUp = false;  // the stand-in syncmeter's process still there
};

// Whether the stand-in syncmeter that wrote `pidFile` is still running (a
// process not reaped yet counts as running).
bool ProgressProgramRunning(const fs::path& pidFile) {
  // Reads the pid the progress program left. kill with signal 0 only checks that the process
  // exists. A missing file or a pid of 0 or less counts as not running.
  std::ifstream in(pidFile);
  pid_t pid = 0;
  return in >> pid && pid > 0 && ::kill(pid, 0) == 0;
}

// Records every call the page model makes on its view and answers the calls that ask for
// something. Questions take their answers from `answers`, the two dialogs run replaceable
// functions, and the card dialog returns `cardFile`.
class FakeView : public IUrlPageView {
 public:
  std::vector<Box> boxes;
  std::deque<BoxAnswer> answers;  // for questions; Yes when empty
  std::vector<std::string> users;
  std::optional<std::string> selectedUser;
  std::map<UrlTab, std::vector<UrlTreeRow>> trees;
  std::vector<std::pair<UrlTab, std::string>> removed, selected;
  std::string total;
  bool conduitEnabled = false;
  std::string address;
  std::vector<bool> busy;
  std::function<bool(ConduitConfig&, bool)> addDialog = [](ConduitConfig&, bool) { return true; };
  std::function<void(ConduitConfig&)> settingsDialog = [](ConduitConfig&) {};
  std::optional<std::string> cardFile;
  // The folder and name the card dialog was opened with.
  std::pair<std::string, std::string> cardDialogShown;
  fs::path progressPidFile;

  BoxAnswer ShowBox(const std::string& text, const std::string& title, BoxKind kind) override {
    // Each box records whether the progress program is still up, so tests can require that
    // messages come only after it exits. Boxes that are not questions answer Ok. Questions take
    // the next scripted answer, or Yes when none is left.
    boxes.push_back({text, title, kind, ProgressProgramRunning(progressPidFile)});
    if (kind != BoxKind::kQuestion) return BoxAnswer::kOk;
    if (answers.empty()) return BoxAnswer::kYes;
    const BoxAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
  std::optional<std::string> FillUsers(const std::vector<std::string>& names) override {
    users = names;
    // Sorted by byte value, so Zed comes before anna. The first name is selected, or none when the
    // list is empty.
    std::sort(users.begin(), users.end());
    selectedUser = users.empty() ? std::nullopt : std::optional(users.front());
    return selectedUser;
  }
  std::optional<std::string> SelectUser(const std::string& name) override {
    // An exact match is tried over all users before a case-insensitive one. So with both Zed and
    // zed present, the name zed picks zed.
    for (bool exact : {true, false}) {
      for (const auto& u : users) {
        if (exact ? u == name : ::strcasecmp(u.c_str(), name.c_str()) == 0) return selectedUser = u;
      }
    }
    return std::nullopt;
  }
  void ShowTree(UrlTab tab, const std::vector<UrlTreeRow>& rows) override { trees[tab] = rows; }
  void RemoveTreeItem(UrlTab tab, const std::string& a) override { removed.emplace_back(tab, a); }
  void SelectAddress(UrlTab tab, const std::string& a) override { selected.emplace_back(tab, a); }
  void ShowTotal(const std::string& kilobytes) override { total = kilobytes; }
  void ShowConduitEnabled(bool enabled) override { conduitEnabled = enabled; }
  void ShowAddress(const std::string& a) override { address = a; }
  bool RunAddUrlDialog(ConduitConfig& config, bool allowed) override { return addDialog(config, allowed); }
  void RunSettingsDialog(ConduitConfig& config) override { settingsDialog(config); }
  std::optional<std::string> ChooseCardFile(const std::string& folder, const std::string& name) override {
    cardDialogShown = {folder, name};
    return cardFile;
  }
  void SetBusy(bool b) override { busy.push_back(b); }

  // The row texts of a tab's last shown tree; a tab never shown reads as empty.
  std::vector<std::string> Texts(UrlTab tab) {
    std::vector<std::string> t;
    for (const auto& r : trees[tab]) t.push_back(r.text);
    return t;
  }
  // Each box as "title: text", the form the tests compare against.
  std::vector<std::string> Titles() const {
    std::vector<std::string> t;
    for (const auto& b : boxes) t.push_back(b.title + ": " + b.text);
    return t;
  }
};

// Plays the download queue: each item "fetched" gets its size from the
// table, an entry to expand gets one link below it, and with a collection
// each fetched page becomes a one-record hypertext document. Refusing, it
// reports the failed probe; a failing page is reported when the queue ends.
class FakeEngine : public ITransferEngine {
 public:
  // When set, Create reports a failed connection through the message sink and returns no queue.
  bool refuse = false;
  std::set<std::string> failing;
  // The size given to each fetched address. An address missing from the map gets 0, since
  // operator[] adds it.
  std::map<std::string, std::uint32_t> sizes;
  std::vector<std::string> fetched;
  std::vector<std::pair<std::string, URLEntry>> atAdd;  // the entry as the queue got it
  int creates = 0;
  TransferSettings settings;
  std::size_t recordBytes = 4;       // of each document's one record
  std::function<void()> afterFinish;  // when every item has been fetched

  // Keeps the entries handed in by AddItem and plays them all in Finish, against the list,
  // progress and collection the engine was given.
  class Queue : public ITransferQueue {
   public:
    Queue(FakeEngine& engine, URLList& list, ConduitControl& progress, DocCollection* collection,
          TransferMessageSink& messages)
        : engine_(engine), list_(list), progress_(progress), collection_(collection), messages_(messages) {}
    void AddItem(URLEntry& entry) override {
      // A copy of the entry as it was at hand-over, so changes made later by Finish do not alter
      // what the test checks.
      engine_.atAdd.emplace_back(entry.text, entry);
      items_.push_back(&entry);
    }
    void Finish() override {
      for (URLEntry* e : items_) {
        // Each item first reports its progress. Once the progress control's stop flag is set, the
        // remaining items are skipped.
        TransferProgress(progress_, e->text, 0);
        if (progress_.stop) break;
        // Lets a scripted Stop arrive before the next item.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A failing address posts its message to the sink and leaves its entry unchanged.
        if (engine_.failing.contains(e->text)) {
          messages_.ShowMessage(kTransferErrorTitle, FailedFetchMessage(e->text, 8));
          continue;
        }
        engine_.fetched.push_back(e->text);
        e->size = engine_.sizes[e->text];
        // An E entry with a depth above 0 gets one child right after it: its address plus "child",
        // one level deeper, flagged H, with 2048 bytes. A child already in the list is not added
        // again.
        if ((e->flags & kUrlFlagExpand) && e->linkdepth > 0) {
          URLEntry* link = URLList_AddUnique(list_, e, e->text + "child");
          if (link != nullptr) {
            link->flags = kUrlFlagLinkAdded;
            link->level = e->level + 1;
            link->size = 2048;
          }
        }
        // With a collection, each page becomes a one-record document of recordBytes bytes. The
        // last argument is true only for top-level entries.
        if (collection_ != nullptr) {
          auto pdb = PDB_new("hypt.pdb", webdoc::kTypeHypertext, webdoc::kCreatorViewer, 0);
          PDB_addRecord(*pdb, engine_.recordBytes);
          const auto header = MakeDocumentHeader(1, e->text, -1);
          PDB_setAppInfo(*pdb, header.data(), header.size());
          DocCollection_add(*collection_, std::move(pdb), e->level == 0);
        }
      }
      // Runs once the whole queue is done, before control returns to the model.
      if (engine_.afterFinish) engine_.afterFinish();
    }

   private:
    FakeEngine& engine_;
    URLList& list_;
    ConduitControl& progress_;
    DocCollection* collection_;
    TransferMessageSink& messages_;
    std::vector<URLEntry*> items_;
  };

  // Counts and records each call, so tests can tell whether a transfer was started and with which
  // settings.
  std::unique_ptr<ITransferQueue> Create(const TransferSettings& s, URLList& list, ConduitControl& progress,
                                         DocCollection* collection, TransferMessageSink& messages) override {
    ++creates;
    settings = s;
    if (refuse) {
      ShowTransferError(kQhttpConnectFailed, false, &messages);
      return nullptr;
    }
    return std::make_unique<Queue>(*this, list, progress, collection, messages);
  }
};

std::string Read(const fs::path& p) {
  const auto bytes = quon::testing::ReadFileBytes(p);
  return {bytes.begin(), bytes.end()};
}

void Write(const fs::path& p, const std::string& text) {
  quon::testing::WriteFileBytes(p, std::vector<std::uint8_t>(text.begin(), text.end()));
}

class UrlPageModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cancel flag is global, so each test starts with it cleared. Two HotSync users, Zed and
    // anna, are made under root_. The environment tells the progress program to play the "ok"
    // script, write the lines it receives to record_, and write its pid next to them.
    QHTTPClient_SetCancel(0);
    std::string error;
    ASSERT_TRUE(hotsync::AddHotSyncUser(root_, "Zed", &error)) << error;
    ASSERT_TRUE(hotsync::AddHotSyncUser(root_, "anna", &error)) << error;
    aide_ = std::make_unique<hotsync::InstallAide>(root_);
    view_.progressPidFile = record_.string() + ".pid";
    ::setenv("FAKE_SYNCMETER_SCRIPT", "ok", 1);
    ::setenv("FAKE_SYNCMETER_RECORD", record_.c_str(), 1);
  }

  // Builds a model on the shared view and engine, with FAKE_SYNCMETER as the progress program, and
  // starts it with the given command-line user id. With no runner, the tests expect each transfer
  // to be over when the call that started it returns.
  std::unique_ptr<UrlPageModel> Make(std::uint32_t commandLineUser = 0, TransferRunner runner = {}) {
    UrlPageModel::Services services;
    services.aide = aide_.get();
    services.engine = &engine_;
    services.progress.program = FAKE_SYNCMETER;
    services.runner = std::move(runner);
    auto model = std::make_unique<UrlPageModel>(view_, std::move(services));
    model->Start(commandLineUser);
    return model;
  }

  // Both dereference without checking, so only the users made in SetUp may be named.
  fs::path Folder(const std::string& user) { return *aide_->GetUserDirectory(user); }
  std::uint32_t Id(const std::string& user) { return *aide_->GetUserIDFromName(user); }

  quon::testing::TempFolder temp_;
  fs::path root_ = temp_.path() / "hotsync";
  fs::path record_ = temp_.path() / "syncmeter-lines";
  std::unique_ptr<hotsync::InstallAide> aide_;
  FakeView view_;
  FakeEngine engine_;
};

TEST_F(UrlPageModelTest, StartFillsTheSortedUserBoxAndReadsTheFirstUsersFiles) {
  // Zed's entries of 3000 and 600 bytes show as 3k and 1k, rounded to the nearest kilobyte. The
  // total, 3600/1024 = 3.5, shows as 3.
  Write(Folder("Zed") / "qvconduit.dat", "http://z/ - 0 3000\nhttp://z/a H 1 600\n");
  Write(Folder("Zed") / "qvconduit_config.dat", "enableconduit=0\n");
  Write(Folder("anna") / "qvconduit_mc.dat", "http://card/ N 0 10\n");

  auto model = Make();
  EXPECT_EQ(view_.users, (std::vector<std::string>{"Zed", "anna"}));
  EXPECT_EQ(model->CurrentUserName(), "Zed");
  EXPECT_EQ(model->UserId(), Id("Zed"));
  EXPECT_EQ(view_.Texts(UrlTab::kHotSync), (std::vector<std::string>{"http://z/ (3k)", "http://z/a (1k)"}));
  // The level-1 entry's row names row 0 as its parent.
  EXPECT_EQ(view_.trees[UrlTab::kHotSync][1].parent, 0u);
  EXPECT_TRUE(view_.Texts(UrlTab::kMemoryCard).empty());
  EXPECT_EQ(view_.total, "3");  // 3600 bytes, rounded down
  EXPECT_FALSE(view_.conduitEnabled);

  // The command line's user id picks the other user; an unknown id keeps the first.
  auto second = Make(Id("anna"));
  // A second model on the same view. anna has no settings file, so the conduit shows enabled, and
  // her card list's N entry gets the card-ignored icon.
  EXPECT_EQ(second->CurrentUserName(), "anna");
  EXPECT_EQ(view_.Texts(UrlTab::kMemoryCard), (std::vector<std::string>{"http://card/ (0k)"}));
  EXPECT_EQ(view_.trees[UrlTab::kMemoryCard][0].image, kUrlIconCardIgnored);
  EXPECT_TRUE(view_.conduitEnabled);
  // 12345 is no user's id, so the first user is kept and no box is shown.
  auto third = Make(12345);
  EXPECT_EQ(third->CurrentUserName(), "Zed");
  EXPECT_TRUE(view_.boxes.empty());
}

// A second start's "-u <id>": that user, as if picked in the box.
TEST_F(UrlPageModelTest, AUserNamedByALaterCommandLineIsPickedAsInTheBox) {
  auto model = Make();
  ASSERT_EQ(model->CurrentUserName(), "Zed");
  // A change to Zed's settings must reach Zed's file when the selection moves away from him.
  model->Config().linkdepth = 3;
  model->SelectUserById(Id("anna"));
  EXPECT_EQ(model->CurrentUserName(), "anna");
  EXPECT_EQ(view_.selectedUser, "anna");
  EXPECT_NE(Read(Folder("Zed") / "qvconduit_config.dat").find("linkdepth=3\n"), std::string::npos)
      << "the previous user's settings are kept in that user's file";
  // An unknown id changes nothing, and picking the user who is already current asks nothing.
  model->SelectUserById(4242);  // no such user
  model->SelectUserById(Id("anna"));
  EXPECT_EQ(model->CurrentUserName(), "anna");
  EXPECT_TRUE(view_.boxes.empty());

  // Unsaved lists: asked first; No keeps them and the box shows their user.
  view_.addDialog = [](ConduitConfig& config, bool) {
    config.expandLater = 1;
    return true;
  };
  // With expandLater set, Add only lists the address, which leaves the list modified. A No to the
  // close question then keeps anna, her list and the box's selection.
  model->Add("http://kept/");
  view_.answers = {BoxAnswer::kNo};
  model->SelectUserById(Id("Zed"));
  EXPECT_EQ(view_.Titles(), std::vector<std::string>{std::string("Confirm: ") + kCloseQuestion});
  EXPECT_EQ(model->CurrentUserName(), "anna");
  EXPECT_EQ(view_.selectedUser, "anna");
  EXPECT_EQ(model->List(UrlTab::kHotSync).count, 1u);
}

TEST_F(UrlPageModelTest, ExpandLaterOnlyListsTheAddress) {
  auto model = Make();
  // On the HotSync tab the dialog is told expand-later is allowed. With it set, nothing is
  // fetched.
  view_.addDialog = [](ConduitConfig& config, bool allowed) {
    EXPECT_TRUE(allowed);
    config.expandLater = 1;
    config.linkdepth = 2;
    return true;
  };
  model->Add("www.x.com/a");
  EXPECT_EQ(view_.Texts(UrlTab::kHotSync), (std::vector<std::string>{"http://www.x.com/a (Unknown Size)"}));
  EXPECT_EQ(view_.trees[UrlTab::kHotSync][0].image, kUrlIconExpandLater);
  const URLEntry* e = model->List(UrlTab::kHotSync).head;
  EXPECT_EQ(e->flags, kUrlFlagExpand);
  EXPECT_EQ(e->linkdepth, 2);
  EXPECT_EQ(engine_.creates, 0);
  // Only the progress program writes record_, so its absence shows the program never started.
  EXPECT_FALSE(fs::exists(record_)) << "no progress window";
  EXPECT_TRUE(model->Modified());

  // A very long address is listed whole, with its blanks escaped.
  const std::string longPath(100000, 'p');
  // The blank is escaped as %20 both in the stored text and in the tree row.
  model->Add("http://long/" + longPath + " x");
  EXPECT_EQ(model->List(UrlTab::kHotSync).tail->text, "http://long/" + longPath + "%20x");
  EXPECT_EQ(view_.trees[UrlTab::kHotSync].back().text, "http://long/" + longPath + "%20x (Unknown Size)");

  // Cancel changes nothing; an empty field says so.
  view_.addDialog = [](ConduitConfig&, bool) { return false; };
  // A cancelled dialog adds nothing and shows nothing. An address of blanks only gets the single
  // error box.
  model->Add("http://other/");
  model->Add("   ");
  EXPECT_EQ(model->List(UrlTab::kHotSync).count, 2u);
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].text, kNoUrl);
  EXPECT_EQ(view_.boxes[0].title, kErrorTitle);
}

TEST_F(UrlPageModelTest, AddFetchesWithTheProgressWindow) {
  auto model = Make();
  // Settings stores a proxy but leaves useProxy at 0, so the first transfer must go without a
  // proxy.
  view_.settingsDialog = [](ConduitConfig& config) {
    ConduitConfig_SetProxyAddress(config, "proxy.lan");
    config.proxyPort = 3128;
    config.colorDepth = 1;
  };
  model->Settings();
  // Without expandLater, the dialog's depth and maxsize go into the entry, which is fetched at
  // once.
  view_.addDialog = [](ConduitConfig& config, bool) {
    config.linkdepth = 1;
    config.maxsize = 50;
    return true;
  };
  engine_.sizes["http://a/"] = 5000;
  model->Add("http://a/");

  EXPECT_EQ(engine_.creates, 1);
  EXPECT_EQ(engine_.settings.depthMask, 10);
  EXPECT_FALSE(engine_.settings.proxy) << "Use Proxy is off";
  EXPECT_FALSE(engine_.settings.publisher);
  ASSERT_EQ(engine_.atAdd.size(), 1u);
  // At hand-over the entry carries E and the dialog's options; after the transfer E is cleared.
  EXPECT_EQ(engine_.atAdd[0].second.flags, kUrlFlagExpand);
  EXPECT_EQ(engine_.atAdd[0].second.linkdepth, 1);
  EXPECT_EQ(engine_.atAdd[0].second.maxsize, 50);
  // 5000 bytes show as 5k and the child's 2048 as 2k. The total, 7048/1024 = 6.9, shows as 6.
  EXPECT_EQ(view_.Texts(UrlTab::kHotSync), (std::vector<std::string>{"http://a/ (5k)", "http://a/child (2k)"}));
  EXPECT_EQ(model->List(UrlTab::kHotSync).head->flags, 0) << "E is cleared after the transfer";
  EXPECT_EQ(view_.total, "6");
  // Busy is set before the transfer and cleared after it.
  EXPECT_EQ(view_.busy, (std::vector<bool>{true, false}));
  // The progress program receives CRLF lines: POSITION -1 first, then each URL followed by its
  // position, then EXIT.
  EXPECT_EQ(Read(record_), "POSITION -1\r\nURL http://a/\r\nPOSITION 1\r\nEXIT\r\n");

  // With "Use Proxy" on, the queue gets the proxy.
  model->Config().useProxy = 1;
  // With useProxy set, the queue gets the stored proxy address and port.
  model->Add("http://b/");
  ASSERT_TRUE(engine_.settings.proxy);
  EXPECT_EQ(*engine_.settings.proxy, "proxy.lan");
  EXPECT_EQ(engine_.settings.proxyPort, 3128);
  EXPECT_TRUE(view_.boxes.empty()) << ::testing::PrintToString(view_.Titles());
}

TEST_F(UrlPageModelTest, ReAddingAnAddressKeepsItsPlace) {
  Write(Folder("Zed") / "qvconduit.dat",
                           "http://a/ - 0 0\nhttp://b/ N 0 1024\nhttp://b/1 H 1 10\nhttp://c/ - 0 0\n");
  auto model = Make();
  // Re-adding b keeps its place and its N flag. Its old subtree (b/1) is dropped and replaced by
  // what this fetch finds. Its size is 0 because the size table has no entry for it.
  model->Add("http://b/");
  EXPECT_EQ(view_.Texts(UrlTab::kHotSync),
            (std::vector<std::string>{"http://a/ (0k)", "http://b/ (0k)", "http://b/child (2k)", "http://c/ (0k)"}));
  EXPECT_EQ(model->List(UrlTab::kHotSync).head->next->flags, kUrlFlagNoSync);
  EXPECT_EQ(engine_.fetched, (std::vector<std::string>{"http://b/"}));
}

TEST_F(UrlPageModelTest, AMissingProgressWindowKeepsTheEntryAndAFailedProbeRemovesIt) {
  UrlPageModel::Services services;
  services.aide = aide_.get();
  services.engine = &engine_;
  // The progress program's path does not exist. The model shows kSyncMeterMissing under the
  // program's title, starts no transfer, and keeps the listed entry without options.
  services.progress.program = temp_.path() / "no-such-syncmeter";
  UrlPageModel model(view_, std::move(services));
  model.Start(0);
  model.Add("http://a/");
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].text, kSyncMeterMissing);
  EXPECT_EQ(view_.boxes[0].title, "Quon Converter");
  EXPECT_EQ(engine_.creates, 0);
  ASSERT_EQ(model.List(UrlTab::kHotSync).count, 1u);
  EXPECT_EQ(model.List(UrlTab::kHotSync).head->flags, 0) << "the entry stays without options";
  EXPECT_EQ(view_.Texts(UrlTab::kHotSync), (std::vector<std::string>{"http://a/ (0k)"}));

  view_.boxes.clear();
  // Create refuses, so the new entry leaves both list and tree, and the connection error is shown
  // once.
  engine_.refuse = true;
  auto fetching = Make();
  fetching->Add("http://a/");
  EXPECT_EQ(fetching->List(UrlTab::kHotSync).count, 0u);
  EXPECT_TRUE(view_.Texts(UrlTab::kHotSync).empty());
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].text, "An error occured connecting to QuonPublisher");
}

// Four ways a transfer can end in an error, two from Add and two from Save to Card.
TEST_F(UrlPageModelTest, ATransfersMessagesComeOnceItsProgressWindowHasGone) {
  const std::string failedPage = "Error: " + FailedFetchMessage("http://gone/", 8);
  const std::string noServer = "Error: An error occured connecting to QuonPublisher";
  struct Case {
    const char* name;
    bool refuse;
    bool card;
    std::vector<std::string> boxes;
  } cases[] = {
      {"Add, the server cannot be reached", true, false, {noServer}},
      {"Add, the page cannot be fetched", false, false, {failedPage}},
      {"Save to Card, the server cannot be reached", true, true, {noServer}},
      {"Save to Card, a page cannot be fetched", false, true, {failedPage}},
  };
  Write(Folder("Zed") / "qvconduit_mc.dat", "http://gone/ - 0 0\nhttp://here/ - 0 0\n");
  engine_.failing = {"http://gone/"};
  view_.cardFile = (temp_.path() / "card.pdb").string();
  for (const Case& c : cases) {
    auto model = Make();
    view_.boxes.clear();
    engine_.refuse = c.refuse;
    if (c.card) {
      model->ChangeTab(UrlTab::kMemoryCard);
      model->SaveToCard();
    } else {
      model->Add("http://gone/");
    }
    EXPECT_EQ(view_.Titles(), c.boxes) << c.name;
    // No box may be shown while the progress program runs, and the last line it received must be
    // EXIT.
    for (const Box& box : view_.boxes) EXPECT_FALSE(box.progressWindowUp) << c.name << ": " << box.text;
    EXPECT_TRUE(Read(record_).ends_with("EXIT\r\n")) << c.name;
    EXPECT_FALSE(model->Busy()) << c.name;
  }
}

TEST_F(UrlPageModelTest, DeleteAndSyncToggle) {
  Write(Folder("Zed") / "qvconduit.dat",
                           "http://a/ - 0 2048\nhttp://a/1 H 1 1024\nhttp://a/2 H 2 1024\nhttp://b/ - 0 1024\n");
  auto model = Make();
  // A missing selection and an empty one each show the same error.
  model->Delete(std::nullopt);
  model->Delete("");
  EXPECT_EQ(view_.Titles(), (std::vector<std::string>{"Error: No URL Selected", "Error: No URL Selected"}));
  view_.boxes.clear();

  // Toggling a/1 also marks a/2, which is deeper, but not b at level 0. The total drops to 2048 +
  // 1024 = 3072, which shows as 3.
  model->ToggleSync("http://a/1");
  EXPECT_EQ(view_.trees[UrlTab::kHotSync][1].image, kUrlIconIgnored);
  EXPECT_EQ(view_.trees[UrlTab::kHotSync][2].image, kUrlIconIgnored);
  EXPECT_EQ(view_.trees[UrlTab::kHotSync][3].image, kUrlIconHotSync);
  EXPECT_EQ(view_.total, "3");
  ASSERT_EQ(view_.selected.size(), 1u);
  EXPECT_EQ(view_.selected[0].second, "http://a/1");
  EXPECT_TRUE(model->Modified());

  // The first delete is answered No and removes nothing. The second gets Yes by default and takes
  // a with both children, leaving b's 1024 bytes, which show as 1.
  view_.answers = {BoxAnswer::kNo};
  model->Delete("http://a/");
  EXPECT_EQ(model->List(UrlTab::kHotSync).count, 4u);
  model->Delete("http://a/");
  EXPECT_EQ(view_.Titles(), (std::vector<std::string>{std::string("Confirm: ") + kDeleteQuestion,
                                                      std::string("Confirm: ") + kDeleteQuestion}));
  EXPECT_EQ(model->List(UrlTab::kHotSync).count, 1u);
  // RemoveTreeItem is called once, for a/ alone.
  ASSERT_EQ(view_.removed.size(), 1u);
  EXPECT_EQ(view_.removed[0].second, "http://a/");
  EXPECT_EQ(view_.total, "1");
}

TEST_F(UrlPageModelTest, SaveWritesBothListsOrSaysItCouldNot) {
  auto model = Make();
  view_.addDialog = [](ConduitConfig& config, bool) {
    config.expandLater = 1;
    return true;
  };
  model->Add("http://a/");
  model->ChangeTab(UrlTab::kMemoryCard);
  // On the Memory Card tab the dialog is told expand-later is not allowed and stores 0, so this
  // address is fetched.
  view_.addDialog = [](ConduitConfig& config, bool allowed) {
    EXPECT_FALSE(allowed);
    config.expandLater = 0;  // as the dialog stores it there
    return true;
  };
  engine_.sizes["http://card/"] = 100;
  model->Add("http://card/");
  // With unsaved lists, ConfirmClose asks. Yes closes without saving and returns 0; No refuses
  // with kRefuseClose.
  EXPECT_EQ(model->ConfirmClose(), 0);  // Yes: close without saving
  view_.answers = {BoxAnswer::kNo};
  EXPECT_EQ(model->ConfirmClose(), kRefuseClose);
  view_.boxes.clear();

  // Saving shows an information box and clears Modified, so the next close asks no question.
  EXPECT_EQ(model->SaveLists(), BoxAnswer::kOk);
  EXPECT_EQ(view_.Titles(), (std::vector<std::string>{std::string("Install Tool: ") + kSavedText}));
  EXPECT_EQ(view_.boxes[0].kind, BoxKind::kInformation);
  EXPECT_FALSE(model->Modified());
  EXPECT_EQ(model->ConfirmClose(), 0);
  // The HotSync entry was never fetched, so it keeps E with the default options 01 01024 0 1. The
  // card list holds the fetched page and its child.
  EXPECT_EQ(Read(Folder("Zed") / "qvconduit.dat"), "http://a/ E010102401 0 0\n");
  EXPECT_EQ(Read(Folder("Zed") / "qvconduit_mc.dat"), "http://card/ - 0 100\nhttp://card/child H 1 2048\n");

  // A folder that cannot be written: the error, the flag kept, the old
  // files. Root writes into any folder, so another user saves.
  model->ToggleSync("http://card/");
  view_.boxes.clear();
  ::chmod(temp_.path().c_str(), 0755);
  ::chmod(Folder("Zed").c_str(), 0555);
  // The save runs in a child process that drops root if it has it, so the read-only folder really
  // refuses. The exit code carries the result: 0 only if one error box was shown, the answer was
  // Ok, and the lists are still modified.
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(9);
    const BoxAnswer answer = model->SaveLists();
    const bool refused = view_.Titles() == std::vector<std::string>{"Error: Error writing to the file"} &&
                         view_.boxes[0].kind == BoxKind::kError && answer == BoxAnswer::kOk;
    ::_exit(refused && model->Modified() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::chmod(Folder("Zed").c_str(), 0755);
  // The folder's mode is restored before the checks. The card list still holds the saved text,
  // without the unsaved toggle.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Read(Folder("Zed") / "qvconduit_mc.dat"), "http://card/ - 0 100\nhttp://card/child H 1 2048\n");
}

TEST_F(UrlPageModelTest, WithoutAUserNothingIsReadOrWritten) {
  // An aide over a folder that does not exist has no users.
  hotsync::InstallAide empty(temp_.path() / "nowhere");
  UrlPageModel::Services services;
  services.aide = &empty;
  services.engine = &engine_;
  UrlPageModel model(view_, std::move(services));
  model.Start(0);
  EXPECT_TRUE(view_.users.empty());
  EXPECT_EQ(model.UserId(), 0u);
  EXPECT_EQ(model.SaveLists(), BoxAnswer::kOk);
  EXPECT_EQ(view_.Titles(), (std::vector<std::string>{"Error: Error writing to the file"}));
  // The settings cannot be written either: WriteConfiguration returns ENOENT and adds no box.
  EXPECT_EQ(model.WriteConfiguration(), ENOENT);
  EXPECT_EQ(view_.boxes.size(), 1u) << "the settings' fate goes to stderr only";
}

TEST_F(UrlPageModelTest, AnUnreadableListIsNeverReplaced) {
  // With a folder in the list file's place, the list cannot be read. Saving then refuses, keeps
  // the folder, and writes no card list either.
  fs::create_directories(Folder("Zed") / "qvconduit.dat");  // a folder in its place
  auto model = Make();
  EXPECT_EQ(model->SaveLists(), BoxAnswer::kOk);
  EXPECT_EQ(view_.Titles(), (std::vector<std::string>{"Error: Error writing to the file"}));
  EXPECT_TRUE(fs::is_directory(Folder("Zed") / "qvconduit.dat"));
  EXPECT_FALSE(fs::exists(Folder("Zed") / "qvconduit_mc.dat"));
}

TEST_F(UrlPageModelTest, SwitchingUsersAsksKeepsSettingsAndStartsFromTheDefaults) {
  // anna's settings file has only linkdepth, and her list has one entry.
  Write(Folder("anna") / "qvconduit_config.dat", "linkdepth=4\n");
  Write(Folder("anna") / "qvconduit.dat", "http://anna/ - 0 0\n");
  auto model = Make();
  model->Config().maxsize = 7;
  model->SetConduitEnabled(false);
  view_.addDialog = [](ConduitConfig& config, bool) {
    config.expandLater = 1;
    return true;
  };
  model->Add("http://zed/");

  // Zed's list is modified, so ChangeUser asks. No makes it return false and keeps Zed with his
  // list.
  view_.answers = {BoxAnswer::kNo};
  EXPECT_FALSE(model->ChangeUser("anna"));
  EXPECT_EQ(model->CurrentUserName(), "Zed");
  EXPECT_EQ(model->List(UrlTab::kHotSync).head->text, "http://zed/");
  EXPECT_EQ(view_.Titles(), (std::vector<std::string>{std::string("Confirm: ") + kCloseQuestion}));

  // Yes switches without saving Zed's lists. anna's settings start from the defaults, with her
  // file's keys applied on top.
  EXPECT_TRUE(model->ChangeUser("anna"));
  EXPECT_EQ(model->UserId(), Id("anna"));
  EXPECT_EQ(model->Config().linkdepth, 4);
  EXPECT_EQ(model->Config().maxsize, 1024) << "a key missing from anna's file has its default";
  EXPECT_EQ(model->Config().conduitEnabled, 1);
  EXPECT_TRUE(view_.conduitEnabled);
  EXPECT_EQ(view_.Texts(UrlTab::kHotSync), (std::vector<std::string>{"http://anna/ (0k)"}));
  EXPECT_FALSE(model->Modified());
  // Zed's settings were written at the switch (the lists were not saved).
  const std::string zed = Read(Folder("Zed") / "qvconduit_config.dat");
  EXPECT_NE(zed.find("maxsize=7\n"), std::string::npos) << zed;
  EXPECT_NE(zed.find("enableconduit=0\n"), std::string::npos) << zed;
  EXPECT_NE(zed.find("expandlater=1\n"), std::string::npos) << zed;
  EXPECT_FALSE(fs::exists(Folder("Zed") / "qvconduit.dat"));

  // The total is always the visible list's.
  Write(Folder("Zed") / "qvconduit_mc.dat", "http://card/ - 0 5120\n");
  // Zed's card list is written only after the switch, so it is read when Zed becomes current again
  // and shows 5120 bytes as 5. anna's empty card list shows 0, and so does Zed's missing HotSync
  // list.
  model->ChangeTab(UrlTab::kMemoryCard);
  EXPECT_EQ(view_.total, "0");
  EXPECT_TRUE(model->ChangeUser("Zed"));
  EXPECT_EQ(view_.total, "5");
  model->ChangeTab(UrlTab::kHotSync);
  EXPECT_EQ(view_.total, "0");

  // The settings file is created with read and write for the owner only.
  EXPECT_EQ(model->WriteConfiguration(), 0);
  struct stat info {};
  ASSERT_EQ(::stat((Folder("Zed") / "qvconduit_config.dat").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Every question that discards or replaces something, closed without an
// answer (Escape, the box's close button): nothing is lost.
TEST_F(UrlPageModelTest, AQuestionClosedWithoutAnAnswerKeepsEverything) {
  const std::string list = "http://zed/ - 0 0\n";
  Write(Folder("Zed") / "qvconduit.dat", list);
  Write(Folder("Zed") / "qvconduit_mc.dat", list);
  const fs::path card = temp_.path() / "card";
  Write(card.string() + ".pdb", "old card");
  auto model = Make();
  model->ToggleSync("http://zed/");  // an unsaved change
  view_.cardFile = card.string();
  const std::string replace = "A file named \"card.pdb\" already exists. Do you want to replace it?";
  // Each action reaches exactly one question. An Ok answer, which is neither Yes nor No, must
  // leave the user, the selection, the lists, the files and the engine untouched.
  const std::vector<std::pair<std::string, std::function<void()>>> questions = {
      {kCloseQuestion, [&] { EXPECT_FALSE(model->ChangeUser("anna")); }},
      {kCloseQuestion, [&] { model->SelectUserById(Id("anna")); }},
      {kCloseQuestion, [&] { EXPECT_EQ(model->ConfirmClose(), kRefuseClose); }},
      {kDeleteQuestion, [&] { model->Delete("http://zed/"); }},
      {replace, [&] { model->SaveToCard(); }},
  };
  for (const auto& [question, ask] : questions) {
    SCOPED_TRACE(question);
    view_.boxes.clear();
    view_.answers = {BoxAnswer::kOk};
    ask();
    EXPECT_EQ(view_.Titles(), std::vector<std::string>{"Confirm: " + question});
    EXPECT_EQ(model->CurrentUserName(), "Zed");
    EXPECT_EQ(view_.selectedUser, "Zed");
    EXPECT_TRUE(model->Modified());
    EXPECT_EQ(model->List(UrlTab::kHotSync).count, 1u);
    EXPECT_TRUE(view_.removed.empty());
    EXPECT_EQ(Read(Folder("Zed") / "qvconduit.dat"), list);
    EXPECT_EQ(Read(card.string() + ".pdb"), "old card");
    EXPECT_EQ(engine_.creates, 0);
  }
}

// Parses the bytes of a whole file as a PDB.
std::unique_ptr<PDB> ReadArchive(const fs::path& file) {
  const std::string bytes = Read(file);
  return PDB_parse(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
}

TEST_F(UrlPageModelTest, SaveToCardWritesTheArchiveOfTheEntriesWithoutN) {
  Write(Folder("Zed") / "qvconduit_mc.dat",
                           "http://c/1 - 0 0\nhttp://c/2 N 0 0\nhttp://c/3 - 0 0\n");
  auto model = Make();
  model->ChangeTab(UrlTab::kMemoryCard);
  const fs::path card = temp_.path() / "card";
  view_.cardFile = card.string();
  // The first time, the dialog opens with no folder and no name. The chosen name gets .pdb added
  // and is kept in memoryCardPath.
  model->SaveToCard();
  EXPECT_EQ(view_.cardDialogShown, (std::pair<std::string, std::string>{"", ""}));
  EXPECT_EQ(engine_.fetched, (std::vector<std::string>{"http://c/1", "http://c/3"}));
  EXPECT_EQ(model->Config().memoryCardPath, card.string() + ".pdb");
  // With more than one URL, a RANGE line follows POSITION -1 and gives their count. Each later
  // POSITION counts the URLs done.
  EXPECT_EQ(Read(record_), "POSITION -1\r\nRANGE 2\r\nURL http://c/1\r\nPOSITION 1\r\nURL http://c/3\r\nPOSITION 2\r\nEXIT\r\n");
  auto archive = ReadArchive(card.string() + ".pdb");
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(archive->name)), "card.pdb");
  EXPECT_EQ(archive->type, webdoc::kTypeWebArchive);
  // Two fetched entries give 1 + 2 × 2 = 5 records.
  EXPECT_EQ(PDB_countRecords(*archive), 5u);  // header, then a directory and a record for each
  EXPECT_TRUE(view_.boxes.empty()) << ::testing::PrintToString(view_.Titles());
  EXPECT_FALSE(model->Modified()) << "the lists are not touched";

  // Again: the dialog starts at the last file; the added ".pdb" asks again.
  view_.answers = {BoxAnswer::kNo};
  // memoryCardPath ends in .pdb and that file exists, so the replace question is asked. A No stops
  // before anything is fetched.
  engine_.fetched.clear();
  model->SaveToCard();
  EXPECT_EQ(view_.cardDialogShown, (std::pair<std::string, std::string>{temp_.path().string(), "card.pdb"}));
  EXPECT_EQ(view_.Titles(), (std::vector<std::string>{"Confirm: A file named \"card.pdb\" already exists. Do you want to replace it?"}));
  EXPECT_TRUE(engine_.fetched.empty());

  // A failed probe leaves the file as it was.
  const std::string before = Read(card.string() + ".pdb");
  // A refused connection writes nothing, so the archive keeps its bytes and one box reports the
  // failure.
  engine_.refuse = true;
  view_.boxes.clear();
  view_.cardFile = card.string() + ".pdb";
  model->SaveToCard();
  EXPECT_EQ(Read(card.string() + ".pdb"), before);
  EXPECT_EQ(view_.boxes.size(), 1u);

  // A file that cannot be written says so.
  engine_.refuse = false;
  view_.boxes.clear();
  // A path inside a folder that does not exist gives the write error.
  view_.cardFile = (temp_.path() / "missing-folder" / "x.pdb").string();
  model->SaveToCard();
  EXPECT_EQ(view_.Titles(), (std::vector<std::string>{"Error: Error writing to the file"}));
  EXPECT_EQ(view_.boxes[0].kind, BoxKind::kError);
}

TEST_F(UrlPageModelTest, StopInSaveToCardWritesThePartialArchiveAndSaysSo) {
  Write(Folder("Zed") / "qvconduit_mc.dat", "http://c/1 - 0 0\nhttp://c/2 - 0 0\nhttp://c/3 - 0 0\n");
  ::setenv("FAKE_SYNCMETER_SCRIPT", "cancel-after 3", 1);  // after the first URL's POSITION line
  // The script set above makes the progress program ask to cancel after its third line, so fewer
  // than three URLs are fetched.
  auto model = Make();
  model->ChangeTab(UrlTab::kMemoryCard);
  view_.cardFile = (temp_.path() / "card.pdb").string();
  model->SaveToCard();
  EXPECT_LT(engine_.fetched.size(), 3u);
  auto archive = ReadArchive(temp_.path() / "card.pdb");
  ASSERT_NE(archive, nullptr);
  // The partial archive still has its header and two records for each fetched page.
  EXPECT_EQ(PDB_countRecords(*archive), 1 + 2 * engine_.fetched.size());
  EXPECT_EQ(view_.Titles(), (std::vector<std::string>{std::string("Save to Card: ") + std::string(PartialArchiveMessage())}));
  // The cancel flag is global, so it is cleared for the tests that follow.
  QHTTPClient_SetCancel(0);
}

TEST_F(UrlPageModelTest, AHandedOverAddressWaitsForTheTransfer) {
  std::vector<std::function<void()>> later;
  // This runner only queues the work and its completion, so the transfer stays pending until the
  // test runs it.
  auto model = Make(0, [&later](std::function<void()> work, std::function<void()> done) {
    later.push_back([work, done] {
      work();
      done();
    });
  });
  model->Add("http://a/");
  ASSERT_TRUE(model->Busy());
  // An address handed over while busy is held back rather than shown.
  model->TakeAddress("http://handed/");
  EXPECT_EQ(view_.address, "");
  // Neither a second Add nor a user change goes through while busy, and the refused Add queues no
  // second transfer.
  model->Add("http://b/");  // refused while busy
  EXPECT_FALSE(model->ChangeUser("anna"));
  later.at(0)();
  EXPECT_EQ(later.size(), 1u);
  EXPECT_FALSE(model->Busy());
  EXPECT_EQ(view_.address, "http://handed/");
  // Once the model is idle, an address is shown at once.
  model->TakeAddress("http://next/");
  EXPECT_EQ(view_.address, "http://next/");
}

TEST_F(UrlPageModelTest, TheTransferRunsOnAnotherThread) {
  std::thread worker;
  std::function<void()> pendingDone;
  // The work runs on a new thread, and its completion is called on the test's thread after the
  // join.
  auto model = Make(0, [&](std::function<void()> work, std::function<void()> done) {
    worker = std::thread(std::move(work));
    pendingDone = std::move(done);
  });
  engine_.sizes["http://a/"] = 1024;
  model->Add("http://a/");
  worker.join();
  pendingDone();
  EXPECT_EQ(view_.Texts(UrlTab::kHotSync), (std::vector<std::string>{"http://a/ (1k)", "http://a/child (2k)"}));
  // Stopping when nothing runs is harmless.
  model->StopTransfer();
  QHTTPClient_SetCancel(0);
}

TEST_F(UrlPageModelTest, AnUnwritableCardIsRefusedBeforeTheTransfer) {
  Write(Folder("Zed") / "qvconduit_mc.dat", "http://c/1 - 0 0\n");
  auto model = Make();
  model->ChangeTab(UrlTab::kMemoryCard);
  Write(temp_.path() / "plain", "x");
  // One path lies under a missing folder and one under a regular file. Both must fail before any
  // transfer starts.
  for (const fs::path& card : {temp_.path() / "missing-folder" / "x.pdb", temp_.path() / "plain" / "x.pdb"}) {
    SCOPED_TRACE(card);
    view_.boxes.clear();
    view_.cardFile = card.string();
    ::testing::internal::CaptureStderr();
    model->SaveToCard();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(view_.Titles(), (std::vector<std::string>{"Error: Error writing to the file"}));
    EXPECT_EQ(engine_.creates, 0) << "no transfer";
    EXPECT_FALSE(fs::exists(record_)) << "no progress window";
    // stderr names the path with an error text, never the text for no error.
    EXPECT_NE(log.find("cannot write " + card.string() + ": "), std::string::npos) << log;
    EXPECT_EQ(log.find("Success"), std::string::npos) << log;
    EXPECT_EQ(model->Config().memoryCardPath, card.string()) << "the chosen file is kept";
  }
  EXPECT_FALSE(model->Busy());
}

// An empty file needs no block, so a full card lets one be made: the room
// tells before the transfer, not the write at its end.
TEST_F(UrlPageModelTest, AFullCardIsRefusedBeforeTheTransfer) {
  Write(Folder("Zed") / "qvconduit_mc.dat", "http://c/1 - 0 0\n");
  auto model = Make();
  model->ChangeTab(UrlTab::kMemoryCard);
  using Kind = quon::testing::ScratchMount::Kind;
  // The check runs on a small tmpfs and on a FAT mount, each filled up first. The test is skipped
  // where a mount cannot be made.
  for (const auto& [kind, name] : {std::pair{Kind::kTmpfs, "tmpfs"}, std::pair{Kind::kFat, "fat"}}) {
    SCOPED_TRACE(name);
    fs::create_directory(temp_.path() / name);
    quon::testing::ScratchMount card(kind, temp_.path() / name, 2);
    if (!card.Mounted()) GTEST_SKIP() << card.Failure();
    ASSERT_TRUE(card.FillUp("full"));
    const fs::path file = card.Path() / "card.pdb";
    view_.boxes.clear();
    view_.cardFile = file.string();
    fs::remove(record_);
    const int creates = engine_.creates;
    ::testing::internal::CaptureStderr();
    model->SaveToCard();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(view_.Titles(), (std::vector<std::string>{"Error: Error writing to the file"}));
    EXPECT_EQ(engine_.creates, creates) << "no transfer";
    EXPECT_FALSE(fs::exists(record_)) << "no progress window";
    // The log gives ENOSPC's text, and the card keeps only the file that filled it.
    EXPECT_NE(log.find("cannot write " + file.string() + ": " + std::strerror(ENOSPC)), std::string::npos) << log;
    EXPECT_EQ(quon::testing::ListFolder(card.Path()), (std::set<std::string>{"full"}));
    EXPECT_FALSE(model->Busy());
  }
}

TEST_F(UrlPageModelTest, AKilledSaveToCardLeavesNothingAfterTheNextSave) {
  Write(Folder("Zed") / "qvconduit_mc.dat", "http://c/1 - 0 0\nhttp://c/2 - 0 0\n");
  auto model = Make();
  model->ChangeTab(UrlTab::kMemoryCard);
  const fs::path card = temp_.path() / "card";
  fs::create_directory(card);
  view_.cardFile = (card / "card.pdb").string();
  // After killed saves and a following save, the card folder holds only card.pdb, and that file
  // parses.
  quon::testing::ExpectKilledWritesLeaveNothing(card, [&] {
    model->SaveToCard();
    EXPECT_TRUE(view_.boxes.empty()) << ::testing::PrintToString(view_.Titles());
  });
  EXPECT_EQ(quon::testing::ListFolder(card), (std::set<std::string>{"card.pdb"}));
  ASSERT_NE(ReadArchive(card / "card.pdb"), nullptr);
}

TEST_F(UrlPageModelTest, ACardArchiveThatCannotBeMadeLogsWhy) {
  Write(Folder("Zed") / "qvconduit_mc.dat", "http://c/1 - 0 0\nhttp://c/2 - 0 0\nhttp://c/3 - 0 0\n");
  auto model = Make();
  model->ChangeTab(UrlTab::kMemoryCard);
  const fs::path card = temp_.path() / "card.pdb";
  view_.cardFile = card.string();
  // Three 40000-byte records make an archive of more than 120000 bytes.
  engine_.recordBytes = 40'000;
  model->SaveToCard();
  const std::string before = Read(card);
  ASSERT_GT(before.size(), 120'000u);

  // Memory runs out when the archive's bytes are laid out.
  engine_.afterFinish = [] { gFailAllocationsOver = 100'000; };
  ::testing::internal::CaptureStderr();
  // Allocations over 100000 bytes fail from the end of the transfer on, so laying out the archive
  // runs out of memory.
  model->SaveToCard();
  // Reset at once, so later allocations succeed again.
  gFailAllocationsOver = 0;
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("cannot write " + card.string() + ": " + std::strerror(ENOMEM)), std::string::npos) << log;
  EXPECT_EQ(log.find("Success"), std::string::npos) << log;
  EXPECT_EQ(view_.Titles(), (std::vector<std::string>{"Error: Error writing to the file"}));
  // The log names ENOMEM, the error box is shown, the old archive keeps its bytes, and the model
  // is no longer busy.
  EXPECT_EQ(Read(card), before);
  EXPECT_FALSE(model->Busy());
}

}  // namespace
}  // namespace quon

// Drives the real program's "Convert URL" page under Xvfb, end to end: a
// manual tree from /usr/share/doc served by a local origin, fetched through
// the built-in server with the real syncmeter showing the progress; adding,
// editing, deleting and switching off addresses, switching users with
// unsaved lists, Save, Save to Card (stopped in syncmeter, then whole) read
// back with Perl's Palm::PDB and the web archive reader, the dialogs, a page
// that does not exist, "-c -u -a" on the command line and a hand-off through
// the socket. Every window is captured into <build>/screenshots.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "converter/channels/ChannelFiles.h"
#include "converter/channels/QhttpClient.h"
#include "converter/channels/TransferMessages.h"
#include "converter/channels/UrlPageTexts.h"
#include "converter/channels/ui/AddURLDialog.h"
#include "converter/channels/ui/LegendDialog.h"
#include "converter/channels/ui/SettingsDialog.h"
#include "converter/channels/ui/URLControlPage.h"
#include "converter/channels/ui/UrlDialogHook.h"
#include "converter/sheet/ConverterSheet.h"
#include "converter/sheet/FileTarget.h"
#include "converter/sheet/UiDialogs.h"
#include "converter/shell/ConverterApp.h"
#include "platform/handoff/HandoffClient.h"
#include "platform/handoff/HandoffProtocol.h"
#include "platform/hotsync/HotSyncFolder.h"
#include "platform/hotsync/InstallAide.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PalmPdbDump.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"
#include "tests/converter/channels/gui/TransferProgramSetup.h"
#include "tests/support/WxGuiTest.h"
#include "tests/support/XSelection.h"

extern char** environ;
namespace fs = std::filesystem;
using namespace quon::shell;
using namespace quon::sheet;
using namespace quon::channels::ui;
using quon::FailedFetchMessage;
using quon::PartialArchiveMessage;
using quon::UrlTab;
namespace handoff = quon::handoff;
namespace hotsync = quon::hotsync;
namespace urltext = quon::urltext;
using quon::testing::gui::Click;
using quon::testing::gui::Screenshot;
using quon::testing::gui::WaitFor;

namespace {

fs::path gWork;
int gPort = 0;
std::uint32_t gBobId = 0;

std::string Url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(gPort) + path; }

std::string Run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return out;
}

std::string Text(const wxString& s) { return std::string(s.utf8_str()); }

// Message boxes: recorded; questions answered from the queue, else Yes.
struct Boxes {
  std::vector<MessageBoxCall> seen;
  std::deque<int> answers;
  std::vector<std::string> Titles() const {
    std::vector<std::string> t;
    for (const auto& b : seen) t.push_back(b.title + ": " + b.text);
    return t;
  }
};
Boxes gBoxes;

// What the next dialog of each kind does once it is up.
std::function<void(CAddURLDlg&)> gAddDialog;
std::function<void(CSettingsDlg&)> gSettingsDialog;
std::function<void(CLegendDlg&)> gLegend;
std::optional<std::string> gCardFile;

void HandleDialog(wxDialog& dialog) {
  if (auto* add = dynamic_cast<CAddURLDlg*>(&dialog)) {
    auto act = std::exchange(gAddDialog, nullptr);
    if (act) act(*add);
    else add->EndModal(wxID_CANCEL);
  } else if (auto* settings = dynamic_cast<CSettingsDlg*>(&dialog)) {
    auto act = std::exchange(gSettingsDialog, nullptr);
    if (act) act(*settings);
    else settings->EndModal(wxID_CANCEL);
  } else if (auto* legend = dynamic_cast<CLegendDlg*>(&dialog)) {
    auto act = std::exchange(gLegend, nullptr);
    if (act) act(*legend);
  }
}

void Add(CURLControlPage* page, const std::string& typed, std::function<void(CAddURLDlg&)> dialog,
         int button = CURLControlPage::kAddId) {
  page->AddressField()->ChangeValue(wxString::FromUTF8(typed));
  gAddDialog = std::move(dialog);
  Click(page->Button(button));
}

bool WaitForTransfer(CURLControlPage* page, int milliseconds = 120000) {
  return WaitFor([page] { return !page->Model().Busy(); }, milliseconds, "the end of the transfer");
}

// The rows of a tree, depth first: (depth, text).
std::vector<std::pair<int, std::string>> Rows(wxTreeCtrl* tree) {
  std::vector<std::pair<int, std::string>> rows;
  std::function<void(const wxTreeItemId&, int)> walk = [&](const wxTreeItemId& parent, int depth) {
    wxTreeItemIdValue cookie;
    for (auto c = tree->GetFirstChild(parent, cookie); c.IsOk(); c = tree->GetNextChild(parent, cookie)) {
      rows.emplace_back(depth, Text(tree->GetItemText(c)));
      walk(c, depth + 1);
    }
  };
  walk(tree->GetRootItem(), 0);
  return rows;
}

std::string AddressOfRow(const std::string& text) { return text.substr(0, text.find(' ')); }

int UserIndex(CURLControlPage* page, const std::string& name) {
  return page->Users()->FindString(wxString::FromUTF8(name), true);
}

bool SyncMeterWindowUp() {
  return std::system("xdotool search --name 'QuonConduit Progress' >/dev/null 2>&1") == 0;
}

nlohmann::json ReadArchive(const fs::path& file) {
  const std::string reader = std::string(QUON_SOURCE_DIR) + "/tests/converter/channels/tools/read_web_archive.py";
  return nlohmann::json::parse(Run("python3 '" + reader + "' '" + file.string() + "'"));
}

std::string PerlFacts(const fs::path& file) {
  const std::string out = quon::testing::PalmPdbDump(file);
  return out.substr(0, out.find("record 0 "));  // name, type, creator, attributes, appinfo, count
}

void Scenario(CConverterApp& app) {
  CQuonConverterSheet* sheet = app.Sheet();
  CURLControlPage* page = app.UrlPage();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(WaitFor([] { return quon::testing::gui::ShownTopLevelWindows() == 1; }, 3000, "the splash going"));

  // The command line: -c picked the page, -a filled the field, -u the user.
  EXPECT_EQ(sheet->ActivePageIndex(), kUrlPage);
  EXPECT_EQ(Text(page->AddressField()->GetValue()), Url("/x.html"));
  ASSERT_EQ(page->Users()->GetCount(), 2u);
  EXPECT_EQ(Text(page->Users()->GetString(0)), "Alice");
  EXPECT_EQ(Text(page->Users()->GetStringSelection()), "Bob");
  EXPECT_EQ(page->Model().UserId(), gBobId);
  EXPECT_FALSE(sheet->OpenButton()->IsEnabled());
  EXPECT_TRUE(sheet->SaveButton()->IsEnabled());
  EXPECT_EQ(Rows(page->Tree(UrlTab::kMemoryCard)).size(), 2u);  // Bob's card list from his folder
  EXPECT_FALSE(page->Button(CURLControlPage::kSaveToCardId)->IsShown());
  page->SelectTab(UrlTab::kMemoryCard);
  EXPECT_TRUE(page->Button(CURLControlPage::kSaveToCardId)->IsShown());
  Screenshot("url-01-page-bob-card");
  page->SelectTab(UrlTab::kHotSync);
  EXPECT_FALSE(page->Button(CURLControlPage::kSaveToCardId)->IsShown());

  // Alice, whose lists are empty.
  page->PickUser(UserIndex(page, "Alice"));
  EXPECT_EQ(page->Model().CurrentUserName(), "Alice");
  EXPECT_TRUE(gBoxes.seen.empty()) << "nothing unsaved, no question";
  EXPECT_TRUE(Rows(page->Tree(UrlTab::kHotSync)).empty());

  // A manual's contents page, typed without a scheme, at link depth 1: the
  // page is fetched, its links probed for their sizes. Meanwhile the window
  // cannot be closed.
  Add(page, "127.0.0.1:" + std::to_string(gPort) + "/manual/index.html", [](CAddURLDlg& d) {
    EXPECT_TRUE(d.ExpandLaterBox()->IsEnabled());
    d.LinkDepthField()->ChangeValue("1");
    Screenshot("url-02-add-url");
    d.EndModal(wxID_OK);
  });
  EXPECT_TRUE(page->Model().Busy());
  sheet->Close(false);
  wxTheApp->Yield(true);
  EXPECT_TRUE(sheet->IsShown());
  ASSERT_TRUE(WaitForTransfer(page));
  EXPECT_TRUE(gBoxes.seen.empty()) << ::testing::PrintToString(gBoxes.Titles());
  auto rows = Rows(page->Tree(UrlTab::kHotSync));
  ASSERT_GE(rows.size(), 10u);
  EXPECT_EQ(AddressOfRow(rows[0].second), Url("/manual/index.html"));
  EXPECT_EQ(rows[0].first, 0);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].first, 1) << rows[i].second;
    EXPECT_TRUE(rows[i].second.ends_with("k)")) << rows[i].second;
  }
  page->SelectAddress(UrlTab::kHotSync, Url("/manual/index.html"));
  Screenshot("url-03-after-add");

  // Edit a link: to be expanded later, so it is only listed.
  const std::string later = AddressOfRow(rows[1].second);
  const std::string gone = AddressOfRow(rows[2].second);
  const std::string ignored = AddressOfRow(rows[3].second);
  page->SelectAddress(UrlTab::kHotSync, later);
  EXPECT_EQ(Text(page->AddressField()->GetValue()), later);
  Add(page, later, [](CAddURLDlg& d) {
    d.ExpandLaterBox()->SetValue(true);
    d.EndModal(wxID_OK);
  }, CURLControlPage::kEditId);
  EXPECT_FALSE(page->Model().Busy());
  rows = Rows(page->Tree(UrlTab::kHotSync));
  EXPECT_EQ(rows[1].second, later + " (Unknown Size)");

  // Delete a link (after Yes), switch one off.
  page->SelectAddress(UrlTab::kHotSync, gone);
  Click(page->Button(CURLControlPage::kDeleteId));
  ASSERT_EQ(gBoxes.seen.size(), 1u);
  EXPECT_EQ(gBoxes.seen[0].text, urltext::kDeleteQuestion);
  page->SelectAddress(UrlTab::kHotSync, ignored);
  Click(page->Button(CURLControlPage::kSyncId));
  const auto afterEdits = Rows(page->Tree(UrlTab::kHotSync));
  EXPECT_EQ(afterEdits.size(), rows.size() - 1);
  for (const auto& r : afterEdits) EXPECT_NE(AddressOfRow(r.second), gone);
  Screenshot("url-04-edited");

  // Save: both lists in Alice's folder.
  gBoxes.seen.clear();
  Click(sheet->SaveButton());
  EXPECT_EQ(gBoxes.Titles(), std::vector<std::string>{std::string("Install Tool: ") + urltext::kSavedText});
  const fs::path alice = gWork / "hotsync" / "Alice";
  const std::string list = quon::testing::ReadFileText(alice / "qvconduit.dat");
  EXPECT_TRUE(list.starts_with(Url("/manual/index.html") + " - 0 ")) << list;
  // Its link depth counts from its level: 1 + 1.
  EXPECT_NE(list.find("\n" + later + " HE020102401 1 0\n"), std::string::npos) << list;
  EXPECT_NE(list.find("\n" + ignored + " HN 1 "), std::string::npos) << list;
  EXPECT_EQ(list.find(gone + " "), std::string::npos) << list;
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), static_cast<long>(afterEdits.size()));
  EXPECT_EQ(quon::testing::ReadFileText(alice / "qvconduit_mc.dat"), "");

  // An unsaved change, then Bob: asked first; No keeps Alice, Yes goes on.
  Click(page->Button(CURLControlPage::kSyncId));
  gBoxes.seen.clear();
  gBoxes.answers = {wxNO};
  page->PickUser(UserIndex(page, "Bob"));
  EXPECT_EQ(gBoxes.Titles(), std::vector<std::string>{std::string("Confirm: ") + urltext::kCloseQuestion});
  EXPECT_EQ(Text(page->Users()->GetStringSelection()), "Alice");
  EXPECT_EQ(page->Model().CurrentUserName(), "Alice");
  page->PickUser(UserIndex(page, "Bob"));
  EXPECT_EQ(page->Model().CurrentUserName(), "Bob");
  EXPECT_NE(quon::testing::ReadFileText(alice / "qvconduit_config.dat").find("linkdepth=1\n"), std::string::npos);

  // Bob's card: Stop in syncmeter while the slow page is fetched; the
  // archive holds what came before, and the user is told.
  page->SelectTab(UrlTab::kMemoryCard);
  gBoxes.seen.clear();
  gCardFile = (gWork / "out" / "stopped.pdb").string();
  Click(page->Button(CURLControlPage::kSaveToCardId));
  EXPECT_TRUE(page->Model().Busy());
  std::atomic<bool> pressed{false};
  std::thread stopper([&pressed] {
    // Once the server has answered for the fast page, only the slow one is left.
    const fs::path log = gWork / "state" / "quonconverter" / "server" / "logfile_out.txt";
    const std::string fast = Url("/manual/index.html");
    quon::testing::WaitUntil("the server's answer for the fast page", std::chrono::seconds(60),
                             [&] { return quon::testing::ReadFileText(log).find(fast) != std::string::npos; });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::system("xdotool search --sync --onlyvisible --name 'QuonConduit Progress' windowfocus --sync key Escape >/dev/null 2>&1");
    pressed = true;
  });
  WaitFor([&] { return pressed.load(); }, 90000, "Stop pressed in syncmeter");
  stopper.join();
  sheet->Close(false);
  wxTheApp->Yield(true);
  EXPECT_TRUE(sheet->IsShown());
  ASSERT_TRUE(WaitForTransfer(page));
  EXPECT_EQ(gBoxes.Titles(),
            std::vector<std::string>{std::string("Save to Card: ") + std::string(PartialArchiveMessage())});
  auto archive = ReadArchive(gWork / "out" / "stopped.pdb");
  EXPECT_LE(archive["documents"].size(), 1u) << "never the slow page: " << archive.dump();

  // With the slow page switched off the whole card is written.
  page->SelectAddress(UrlTab::kMemoryCard, Url("/slow/30"));
  Click(page->Button(CURLControlPage::kSyncId));
  EXPECT_EQ(Rows(page->Tree(UrlTab::kMemoryCard))[1].second, Url("/slow/30") + " (0k)");
  gBoxes.seen.clear();
  gCardFile = (gWork / "out" / "bob.pdb").string();
  Click(page->Button(CURLControlPage::kSaveToCardId));
  ASSERT_TRUE(WaitForTransfer(page));
  EXPECT_TRUE(gBoxes.seen.empty()) << ::testing::PrintToString(gBoxes.Titles());
  archive = ReadArchive(gWork / "out" / "bob.pdb");
  EXPECT_EQ(archive["documents"].size(), 1u) << archive.dump();
  EXPECT_EQ(archive["start"], "weba://bob.pdb?1");

  // Alice's card (Bob's change is dropped when asked): a manual page at
  // link depth 2; "Expand the website later" is not offered here.
  page->PickUser(UserIndex(page, "Alice"));
  EXPECT_EQ(page->Model().CurrentUserName(), "Alice");
  EXPECT_EQ(page->Tabs()->GetSelection(), 1);
  Add(page, Url("/manual/lqr.html"), [](CAddURLDlg& d) {
    EXPECT_FALSE(d.ExpandLaterBox()->IsEnabled());
    EXPECT_FALSE(d.ExpandLaterBox()->IsChecked());
    d.LinkDepthField()->ChangeValue("2");
    Screenshot("url-05-add-url-card");
    d.EndModal(wxID_OK);
  });
  ASSERT_TRUE(WaitForTransfer(page));
  const auto cardRows = Rows(page->Tree(UrlTab::kMemoryCard));
  int deepest = 0;
  for (const auto& r : cardRows) deepest = std::max(deepest, r.first);
  EXPECT_EQ(deepest, 2) << cardRows.size();
  EXPECT_GE(cardRows.size(), 5u);
  // The total is the card list's.
  quon::URLList& cardList = page->Model().List(UrlTab::kMemoryCard);
  quon::URLList_UpdateTotalSize(cardList);
  EXPECT_EQ(Text(page->TotalField()->GetValue()), quon::TotalSizeText(cardList.totalSize));
  EXPECT_NE(cardList.totalSize, page->Model().List(UrlTab::kHotSync).totalSize);

  // Save to Card: ".pdb" is added to the name; syncmeter shows the way.
  gBoxes.seen.clear();
  gCardFile = (gWork / "out" / "card").string();
  Click(page->Button(CURLControlPage::kSaveToCardId));
  if (WaitFor([page] { return !page->Model().Busy() || SyncMeterWindowUp(); }, 20000, "syncmeter's window or the end of the transfer") &&
      page->Model().Busy()) {
    Screenshot("url-06-save-to-card-syncmeter");
  }
  ASSERT_TRUE(WaitForTransfer(page));
  EXPECT_TRUE(gBoxes.seen.empty()) << ::testing::PrintToString(gBoxes.Titles());
  Screenshot("url-07-card-tab");
  const fs::path card = gWork / "out" / "card.pdb";
  EXPECT_TRUE(PerlFacts(card).starts_with(quon::testing::PdbDumpNameLine("card.pdb") +
                                          "type WebA\ncreator View\nattributes 0000\nappinfo none\nrecords "))
      << PerlFacts(card);
  archive = ReadArchive(card);
  // A document for each page of the card list, whatever fragments its
  // entries have.
  std::set<std::string> pages;
  for (const quon::URLEntry* e = cardList.head; e != nullptr; e = e->next) {
    pages.insert(e->text.substr(0, e->text.find('#')));
  }
  EXPECT_EQ(archive["documents"].size(), pages.size()) << archive.dump().substr(0, 2000);
  EXPECT_TRUE(archive["start"].get<std::string>().starts_with("weba://card.pdb?")) << archive["start"];
  int inside = 0;
  for (const auto& doc : archive["documents"]) {
    for (const auto& link : doc.value("links", nlohmann::json::array())) {
      inside += link.get<std::string>().starts_with("weba://card.pdb?") ? 1 : 0;
    }
  }
  EXPECT_GT(inside, 0) << "links between the collected pages point into the archive";

  // Settings: a group's fields follow its box; Cancel keeps everything.
  gSettingsDialog = [](CSettingsDlg& d) {
    EXPECT_FALSE(d.UsePublisherBox()->IsChecked());
    EXPECT_FALSE(d.PublisherAddressField()->IsEnabled());
    EXPECT_EQ(Text(d.PublisherAddressField()->GetValue()), "quonpublisher.example.com");
    EXPECT_EQ(Text(d.ProxyPortField()->GetValue()), "8080");
    EXPECT_EQ(d.ColorDepthChoice()->GetSelection(), 2);
    EXPECT_EQ(d.ColorDepthChoice()->GetCount(), 5u);
    d.SetUseProxy(true);
    EXPECT_TRUE(d.ProxyAddressField()->IsEnabled());
    EXPECT_TRUE(d.ProxyPortField()->IsEnabled());
    Screenshot("url-08-settings");
    d.EndModal(wxID_CANCEL);
  };
  Click(page->Button(CURLControlPage::kSettingsId));
  EXPECT_EQ(page->Model().Config().useProxy, 0);

  // The Legend (its button is not part of the layout).
  bool legendSeen = false;
  gLegend = [&legendSeen](CLegendDlg& d) {
    Screenshot("url-09-legend");
    legendSeen = true;
    d.Hide();
  };
  Click(page->Legend() != nullptr ? page->Button(CURLControlPage::kLegendId) : nullptr);
  WaitFor([&] { return legendSeen && !page->Legend()->IsShown(); }, 5000, "the Legend shown and hidden");

  // A page that is not there: the user is told; the entry stays.
  page->SelectTab(UrlTab::kHotSync);
  gBoxes.seen.clear();
  Add(page, Url("/missing.html"), [](CAddURLDlg& d) { d.EndModal(wxID_OK); });
  ASSERT_TRUE(WaitForTransfer(page));
  EXPECT_EQ(gBoxes.Titles(), std::vector<std::string>{"Error: " + FailedFetchMessage(Url("/missing.html"), 8)});
  EXPECT_EQ(Rows(page->Tree(UrlTab::kHotSync)).back().second, Url("/missing.html") + " (0k)");

  // A hand-off through the socket while another page is shown.
  sheet->SelectPage(kImagePage);
  std::atomic<bool> sent{false};
  handoff::SendResult result = handoff::SendResult::kRefused;
  std::thread sender([&] {
    result = handoff::SendAddress(*handoff::DefaultSocketPath(), Url("/handed.html"));
    sent = true;
  });
  WaitFor([&] { return sent.load(); }, 20000, "the hand-off's answer");
  sender.join();
  EXPECT_EQ(result, handoff::SendResult::kAccepted);
  // Acknowledged once it waits in the program; shown from the event loop.
  WaitFor([&] { return Text(page->AddressField()->GetValue()) == Url("/handed.html"); }, 10000,
          "the handed address in the field");
  EXPECT_EQ(sheet->ActivePageIndex(), kUrlPage);
  Screenshot("url-10-handed-over");

  // The longest address the browser helper hands over is shown whole, and
  // the list fetches and keeps it whole.
  std::string longest = Url("/x.html?q=");
  longest.append(handoff::kMaxAddressBytes - longest.size(), 'q');
  sent = false;
  std::thread longSender([&] {
    result = handoff::SendAddress(*handoff::DefaultSocketPath(), longest);
    sent = true;
  });
  WaitFor([&] { return sent.load(); }, 20000, "the long hand-off's answer");
  longSender.join();
  EXPECT_EQ(result, handoff::SendResult::kAccepted);
  EXPECT_EQ(Text(page->AddressField()->GetValue()), longest);
  gBoxes.seen.clear();
  Add(page, longest, [](CAddURLDlg& d) { d.EndModal(wxID_OK); });
  ASSERT_TRUE(WaitForTransfer(page));
  EXPECT_TRUE(gBoxes.Titles().empty()) << gBoxes.Titles().front().substr(0, 200);
  EXPECT_TRUE(Rows(page->Tree(UrlTab::kHotSync)).back().second == longest + " (0k)");

  // Save, then Exit.
  gBoxes.seen.clear();
  Click(sheet->SaveButton());
  EXPECT_EQ(gBoxes.seen.size(), 1u);
  sheet->OnExit();
}

TEST(UrlPageProgram, ConvertUrlPageEndToEnd) {
  SetMessageBoxHook([](const MessageBoxCall& call) {
    gBoxes.seen.push_back(call);
    if ((call.style & wxYES_NO) == 0) return wxOK;
    if (gBoxes.answers.empty()) return wxYES;
    const int a = gBoxes.answers.front();
    gBoxes.answers.pop_front();
    return a;
  });
  SetFileDialogHook([](const FileDialogCall& call) -> std::optional<std::string> {
    EXPECT_TRUE(call.save);
    EXPECT_EQ(call.filter, urltext::kCardFilter);
    return gCardFile;
  });
  SetUrlDialogHook(HandleDialog);
  bool ran = false;
  CConverterApp::SetStartupHook([&](CConverterApp& app) {
    ran = true;
    Scenario(app);
    if (app.Sheet()->IsModal()) app.Sheet()->EndModal(0);
  });
  const std::vector<std::string> args = {"-c", "-u", std::to_string(gBobId), "-a", Url("/x.html")};
  wxApp::SetInstance(new CConverterApp(args));
  EXPECT_EQ(quon::testing::gui::RunWxEntry(args), 0);
  EXPECT_TRUE(ran);
  SetMessageBoxHook(nullptr);
  SetFileDialogHook(nullptr);
  SetUrlDialogHook(nullptr);

  // The settings of the user selected at the end were written at exit.
  const std::string config = quon::testing::ReadFileText(gWork / "hotsync" / "Alice" / "qvconduit_config.dat");
  EXPECT_NE(config.find("mcpath=" + (gWork / "out" / "card.pdb").string() + "\n"), std::string::npos) << config;
  EXPECT_NE(config.find("linkdepth=2\n"), std::string::npos) << config;
  EXPECT_NE(quon::testing::ReadFileText(gWork / "hotsync" / "Bob" / "qvconduit_config.dat").find("mcpath="), std::string::npos);
  // Every answer of the built-in server was logged.
  EXPECT_FALSE(quon::testing::ReadFileText(gWork / "state" / "quonconverter" / "server" / "logfile_out.txt").empty());
}

// The built program, seen from outside: "-c -a" opens the URL page with the
// address in its field (the field has the focus, so Ctrl+A there selects
// the address), and an address handed over replaces it.
TEST(UrlPageProgram, RealBinaryOpensTheUrlPageFromItsCommandLine) {
  using quon::testing::gui::FocusedFieldTextOf;
  const pid_t pid = quon::testing::gui::StartRealProgram({"-c", "-a", Url("/x.html")});
  ASSERT_GT(pid, 0);
  std::optional<std::string> field;
  quon::testing::WaitUntil("the URL field with the focus, holding " + Url("/x.html"), std::chrono::seconds(20),
                           [&] { return (field = FocusedFieldTextOf(pid)) == Url("/x.html"); });
  EXPECT_EQ(field, Url("/x.html"));
  Screenshot("url-11-real-program-c-a");
  EXPECT_EQ(handoff::SendAddress(*handoff::DefaultSocketPath(), Url("/handed.html")), handoff::SendResult::kAccepted);
  quon::testing::WaitUntil("the handed address in the URL field", std::chrono::seconds(10),
                           [&] { return (field = FocusedFieldTextOf(pid)) == Url("/handed.html"); });
  EXPECT_EQ(field, Url("/handed.html"));
  Screenshot("url-12-real-program-handed-over");
  quon::testing::gui::StopRealProgram(pid);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  wxSetAssertHandler(quon::testing::gui::FailOnAssert);
  const quon::testing::TempFolder work;
  gWork = work.path();
  fs::create_directories(gWork / "out");
  quon::testing::gui::SetUpTransferProgram(gWork);

  // The origin: a copy of a real manual tree and a page that answers late.
  const fs::path manual = "/usr/share/doc/liblqr-1-0-dev/html";
  if (!fs::exists(manual / "index.html")) {
    std::fprintf(stderr, "no manual at %s\n", manual.c_str());
    return 1;
  }
  fs::create_directories(gWork / "site");
  fs::copy(manual, gWork / "site" / "manual", fs::copy_options::recursive);
  std::ofstream(gWork / "site" / "x.html") << "<html><body><p>x</p></body></html>\n";
  quon::testing::ChildProcess origin(
      {"python3", std::string(QUON_SOURCE_DIR) + "/tests/converter/channels/tools/doc_origin.py",
       (gWork / "site").string()});
  const std::string line = origin.readLine();
  if (!line.starts_with("PORT ")) return 1;
  gPort = std::stoi(line.substr(5));

  std::string error;
  const fs::path root = gWork / "hotsync";
  if (!hotsync::AddHotSyncUser(root, "Bob", &error) || !hotsync::AddHotSyncUser(root, "Alice", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  gBobId = *hotsync::InstallAide(root).GetUserIDFromName("Bob");
  std::ofstream(root / "Bob" / "qvconduit_mc.dat") << Url("/manual/index.html") << " - 0 0\n"
                                                    << Url("/slow/30") << " - 0 0\n";

  const int result = RUN_ALL_TESTS();
  origin.stop();
  return result;
}

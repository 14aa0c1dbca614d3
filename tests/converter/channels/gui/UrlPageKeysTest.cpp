// The "Convert URL" page at the keyboard, as a user meets it on a desktop
// (openbox), with the real message boxes: every question that could discard
// or replace something, closed with Escape or with its close button, loses
// nothing (the lists on disk and in the page, the program, the user); and an
// address handed over with "-c -a" takes Enter as a typed one does. The
// screen is captured into <build>/screenshots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "converter/channels/UrlPageTexts.h"
#include "converter/channels/ui/AddURLDialog.h"
#include "converter/channels/ui/URLControlPage.h"
#include "converter/channels/ui/UrlDialogHook.h"
#include "converter/sheet/ConverterSheet.h"
#include "converter/sheet/FileTarget.h"
#include "converter/sheet/UiDialogs.h"
#include "converter/shell/ConverterApp.h"
#include "platform/handoff/HandoffClient.h"
#include "platform/handoff/HandoffProtocol.h"
#include "platform/hotsync/HotSyncFolder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/WindowManager.h"
#include "tests/support/WxGuiTest.h"

namespace fs = std::filesystem;
using namespace quon::testing::gui;
using namespace quon::sheet;
using namespace quon::shell;
using namespace quon::channels::ui;
using quon::UrlTab;

namespace {

fs::path gWork;
const std::string kListed = "http://127.0.0.1:9/listed.html";
const std::string kList = kListed + " - 0 0\n";
const std::string kStartAddress = "http://127.0.0.1:9/started.html";

std::string Text(const wxString& s) { return std::string(s.utf8_str()); }

// Each row's text and icon (the icon shows Sync / No Sync).
std::vector<std::string> Rows(wxTreeCtrl* tree) {
  std::vector<std::string> rows;
  std::function<void(const wxTreeItemId&)> walk = [&](const wxTreeItemId& parent) {
    wxTreeItemIdValue cookie;
    for (auto c = tree->GetFirstChild(parent, cookie); c.IsOk(); c = tree->GetNextChild(parent, cookie)) {
      rows.push_back(Text(tree->GetItemText(c)) + " icon " + std::to_string(tree->GetItemImage(c)));
      walk(c);
    }
  };
  walk(tree->GetRootItem());
  return rows;
}

std::string FocusName() {
  const wxWindow* focus = wxWindow::FindFocus();
  return focus != nullptr ? Text(focus->GetName()) : "nothing";
}

// The keys as a user presses them, into whichever window is active.
void PressIn(unsigned long window, const std::string& keys) {
  CommandOutput("xdotool windowactivate --sync " + std::to_string(window) + " key --clearmodifiers " + keys +
                " 2>&1");
}

// How one question is asked and closed.
struct Question {
  std::string name;
  std::string sheetKeys;          // pressed in the main window first, to ask
  std::function<void()> ask;      // else asks on the window thread (and returns once answered)
  std::string boxTitle;
  std::string boxKeys;            // closes the box
  std::function<void()> check;    // after the box has gone
};

// Asks, waits for the box (a person's side, on a thread of its own while the
// window thread is in the box or pumps events), captures the screen and
// presses the keys in it: whether the box came up.
bool AskAndClose(const Question& q) {
  std::atomic<bool> done{false};
  bool seen = false;
  std::thread user([&] {
    if (!q.sheetKeys.empty()) {
      if (const auto sheet = MainWindowOf(::getpid())) PressIn(*sheet, q.sheetKeys);
    }
    std::vector<unsigned long> boxes;
    if (quon::testing::Within(std::chrono::seconds(20),
                              [&] { return !(boxes = VisibleWindows("^" + q.boxTitle + "$")).empty(); })) {
      seen = true;
      CaptureScreen("keys-" + q.name);
      PressIn(boxes.front(), q.boxKeys);
    }
    done = true;
  });
  if (q.ask) q.ask();
  const bool finished = WaitFor([&] { return done.load(); }, 40000, "the user's keys in the box");
  user.join();
  EXPECT_TRUE(finished);
  return seen;
}

void Scenario(CConverterApp& app) {
  CQuonConverterSheet* sheet = app.Sheet();
  CURLControlPage* page = app.UrlPage();
  ASSERT_TRUE(WaitFor([] { return ShownTopLevelWindows() == 1; }, 3000, "the splash going"));
  ASSERT_EQ(sheet->ActivePageIndex(), quon::sheet::kUrlPage);
  ASSERT_EQ(page->Model().CurrentUserName(), "Ann");
  ASSERT_TRUE(WaitFor(
      [] {
        const auto window = MainWindowOf(::getpid());
        return window && ActiveWindow() == window;
      },
      10000, "the main window becoming the active window"));
  // "-c -a" at start: the address has the focus.
  EXPECT_EQ(Text(page->AddressField()->GetValue()), kStartAddress);
  if (!WaitFor([&] { return wxWindow::FindFocus() == page->AddressField(); }, 5000, "the focus on the address field")) {
    ADD_FAILURE() << "the focus is on " << FocusName();
  }

  // An unsaved change: the address switched off.
  page->SelectAddress(UrlTab::kHotSync, kListed);
  Click(page->Button(CURLControlPage::kSyncId));
  ASSERT_TRUE(page->Model().Modified());
  const auto rows = Rows(page->Tree(UrlTab::kHotSync));
  ASSERT_EQ(rows.size(), 1u);
  const fs::path ann = gWork / "hotsync" / "Ann";
  const int ben = page->Users()->FindString("Ben", true);
  ASSERT_GE(ben, 0);

  const auto nothingLost = [&] {
    EXPECT_TRUE(sheet->IsModal() && sheet->IsShown()) << "the program is ending";
    EXPECT_EQ(page->Model().CurrentUserName(), "Ann");
    EXPECT_EQ(Text(page->Users()->GetStringSelection()), "Ann");
    EXPECT_TRUE(page->Model().Modified());
    EXPECT_EQ(Rows(page->Tree(UrlTab::kHotSync)), rows);
    EXPECT_EQ(page->Model().List(UrlTab::kHotSync).count, 1u);
    EXPECT_EQ(quon::testing::ReadFileText(ann / "qvconduit.dat"), kList);
    EXPECT_EQ(quon::testing::ReadFileText(ann / "qvconduit_mc.dat"), kList);
  };
  int answer = wxYES;
  const auto overwriteAnswered = [&](int expected) {
    return [&answer, expected] { EXPECT_EQ(answer, expected); };
  };
  const auto askOverwrite = [&](long icon) {
    return [&answer, sheet, icon] {
      answer = quon::sheet::ShowMessageBox("/tmp/x.pdb already exists.\nDo you want to replace it?", "Save As",
                                           wxYES_NO | icon, sheet);
    };
  };
  const std::string confirm = quon::urltext::kConfirmTitle;
  const Question questions[] = {
      {"escape-escape", "Escape", nullptr, confirm, "Escape", nothingLost},
      {"close-button-escape", "alt+F4", nullptr, confirm, "Escape", nothingLost},
      {"exit-close-button", "", [&] { Click(sheet->ExitButton()); }, confirm, "alt+F4", nothingLost},
      {"switch-user-escape", "", [&] { page->PickUser(ben); }, confirm, "Escape", nothingLost},
      {"switch-user-close-button", "", [&] { page->PickUser(ben); }, confirm, "alt+F4", nothingLost},
      {"delete-escape", "",
       [&] {
         page->SelectAddress(UrlTab::kHotSync, kListed);
         Click(page->Button(CURLControlPage::kDeleteId));
       },
       confirm, "Escape", nothingLost},
      // The picture and video pages' "already exists" and the video's "Stop
      // Conversion?" boxes.
      {"overwrite-escape", "", askOverwrite(wxICON_WARNING), "Save As", "Escape", overwriteAnswered(wxNO)},
      {"overwrite-close-button", "", askOverwrite(wxICON_WARNING), "Save As", "alt+F4", overwriteAnswered(wxNO)},
      {"question-escape", "", askOverwrite(wxICON_QUESTION), "Save As", "Escape", overwriteAnswered(wxNO)},
  };
  for (const Question& q : questions) {
    SCOPED_TRACE(q.name);
    answer = wxYES;
    ASSERT_TRUE(AskAndClose(q)) << "no \"" << q.boxTitle << "\" box came up";
    wxTheApp->Yield(true);
    q.check();
  }

  // "-c -a" handed over while another page is shown: Enter in the program's
  // window adds the address.
  sheet->SelectPage(quon::sheet::kImagePage);
  const std::string handed = "http://127.0.0.1:9/handed.html";
  std::atomic<bool> sent{false};
  quon::handoff::SendResult result = quon::handoff::SendResult::kRefused;
  std::thread sender([&] {
    result = quon::handoff::SendArguments(*quon::handoff::DefaultSocketPath(), {"-c", "-a", handed});
    sent = true;
  });
  WaitFor([&] { return sent.load(); }, 20000, "the hand-off's answer");
  sender.join();
  ASSERT_EQ(result, quon::handoff::SendResult::kAccepted);
  WaitFor([&] { return Text(page->AddressField()->GetValue()) == handed; }, 10000, "the handed address in the field");
  EXPECT_EQ(sheet->ActivePageIndex(), quon::sheet::kUrlPage);
  if (!WaitFor([&] { return wxWindow::FindFocus() == page->AddressField(); }, 5000, "the focus on the address field")) {
    ADD_FAILURE() << "the focus is on " << FocusName();
  }
  Screenshot("keys-handed-over");
  std::atomic<bool> addAsked{false};
  SetUrlDialogHook([&](wxDialog& dialog) {
    if (auto* add = dynamic_cast<CAddURLDlg*>(&dialog)) {
      addAsked = true;
      add->EndModal(wxID_CANCEL);
    }
  });
  std::thread enter([] {
    if (const auto window = MainWindowOf(::getpid())) PressIn(*window, "Return");
  });
  WaitFor([&] { return addAsked.load(); }, 10000, "Enter adding the address (the Add URL dialog)");
  // The user box's list, if Enter opened it instead.
  if (!addAsked) {
    if (const auto window = MainWindowOf(::getpid())) PressIn(*window, "Escape");
  }
  enter.join();
  SetUrlDialogHook(nullptr);
  if (sheet->IsModal()) sheet->EndModal(0);
}

TEST(UrlPageKeys, QuestionsClosedWithoutAnAnswerLoseNothingAndAHandedAddressTakesEnter) {
  WindowManager manager;
  ASSERT_TRUE(WindowManager::Running()) << "openbox did not start";
  bool ran = false;
  CConverterApp::SetStartupHook([&](CConverterApp& app) {
    ran = true;
    Scenario(app);
    if (app.Sheet()->IsModal()) app.Sheet()->EndModal(0);
  });
  const std::vector<std::string> args = {"-c", "-a", kStartAddress};
  wxApp::SetInstance(new CConverterApp(args));
  EXPECT_EQ(RunWxEntry(args), 0);
  EXPECT_TRUE(ran);
  // The lists were never saved.
  EXPECT_EQ(quon::testing::ReadFileText(gWork / "hotsync" / "Ann" / "qvconduit.dat"), kList);
  EXPECT_EQ(quon::testing::ReadFileText(gWork / "hotsync" / "Ann" / "qvconduit_mc.dat"), kList);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  wxSetAssertHandler(FailOnAssert);
  const quon::testing::TempFolder work;
  gWork = work.path();
  SetUpProgramEnvironment(gWork);
  std::string error;
  const fs::path root = gWork / "hotsync";
  if (!quon::hotsync::AddHotSyncUser(root, "Ann", &error) || !quon::hotsync::AddHotSyncUser(root, "Ben", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::ofstream(root / "Ann" / "qvconduit.dat") << kList;
  std::ofstream(root / "Ann" / "qvconduit_mc.dat") << kList;
  return RUN_ALL_TESTS();
}

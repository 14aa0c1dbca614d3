// The error of a transfer, as a user meets it on a desktop: under a window
// manager (openbox), "Convert URL" adds an address on a port where no server
// listens. The "Error" box must come up as the top, active window once the
// progress window has gone, never hidden under "QuonConduit Progress" while
// the main window waits for it. The screen is captured into
// <build>/screenshots.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/textctrl.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "converter/channels/QhttpClient.h"
#include "converter/channels/ui/AddURLDialog.h"
#include "converter/channels/ui/URLControlPage.h"
#include "converter/channels/ui/UrlDialogHook.h"
#include "converter/sheet/ConverterSheet.h"
#include "converter/sheet/FileTarget.h"
#include "converter/shell/ConverterApp.h"
#include "platform/hotsync/HotSyncFolder.h"
#include "platform/net/Tcp.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/WindowManager.h"
#include "tests/converter/channels/gui/TransferProgramSetup.h"
#include "tests/support/WxGuiTest.h"

namespace fs = std::filesystem;
using namespace quon::testing::gui;
using namespace quon::shell;
using namespace quon::channels::ui;

namespace {

fs::path gWork;

// What the screen showed when the box came up.
struct BoxSighting {
  bool seen = false;
  unsigned long box = 0;
  std::vector<unsigned long> stacking;
  std::optional<unsigned long> active;
  std::size_t progressWindows = 0;
};

// Waits for the "Error" box, notes the stacking once the manager has
// stacked and activated it (or the time is up), captures the screen and
// presses OK in the box.
BoxSighting WatchForTheBox() {
  using namespace std::chrono_literals;
  BoxSighting s;
  std::vector<unsigned long> boxes;
  if (!quon::testing::Within(90s, [&] { return !(boxes = VisibleWindows("^Error$")).empty(); })) return s;
  s.seen = true;
  s.box = boxes.front();
  s.progressWindows = VisibleWindows("^QuonConduit Progress$").size();
  // The manager places, stacks and activates a new window a moment after it
  // is mapped; what it shows then is what the test asserts.
  quon::testing::Within(5s, [&] {
    s.stacking = StackingOrder();
    s.active = ActiveWindow();
    return !s.stacking.empty() && s.stacking.back() == s.box && s.active == s.box;
  });
  CaptureScreen("wm-01-transfer-error-box");
  std::system(("xdotool windowactivate --sync " + std::to_string(s.box) + " key --clearmodifiers Return").c_str());
  return s;
}

TEST(TransferErrorOnTop, TheErrorBoxIsTheTopWindowOnceTheProgressWindowHasGone) {
  WindowManager manager;
  ASSERT_TRUE(WindowManager::Running()) << "openbox did not start";

  // A port nobody listens on.
  std::uint16_t port = 0;
  {
    quon::net::UniqueFd probe = quon::net::ListenLoopback(0, 1);
    port = quon::net::LocalPort(probe.Get());
  }
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/nothing.html";

  SetUrlDialogHook([](wxDialog& dialog) {
    if (auto* add = dynamic_cast<CAddURLDlg*>(&dialog)) add->EndModal(wxID_OK);
  });
  BoxSighting sighting;
  bool ran = false;
  CConverterApp::SetStartupHook([&](CConverterApp& app) {
    ran = true;
    CURLControlPage* page = app.UrlPage();
    ASSERT_TRUE(WaitFor([] { return ShownTopLevelWindows() == 1; }, 3000, "the splash going"));
    ASSERT_EQ(app.Sheet()->ActivePageIndex(), quon::sheet::kUrlPage);
    std::atomic<bool> watched{false};
    std::thread watcher([&] {
      sighting = WatchForTheBox();
      watched = true;
    });
    Click(page->Button(CURLControlPage::kAddId));
    WaitFor([&] { return watched.load() && !page->Model().Busy(); }, 120000, "the end of the transfer and of the box");
    watcher.join();
    if (app.Sheet()->IsModal()) app.Sheet()->EndModal(0);
  });

  const std::vector<std::string> args = {"-c", "-a", address};
  wxApp::SetInstance(new CConverterApp(args));
  EXPECT_EQ(RunWxEntry(args), 0);
  SetUrlDialogHook(nullptr);
  ASSERT_TRUE(ran);

  ASSERT_TRUE(sighting.seen) << "no \"Error\" box came up";
  EXPECT_EQ(sighting.progressWindows, 0u) << "the box came up while the progress window was still there";
  ASSERT_FALSE(sighting.stacking.empty());
  EXPECT_EQ(sighting.stacking.back(), sighting.box) << "the box is not the top window";
  EXPECT_EQ(sighting.active, sighting.box) << "the box is not the active window";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  wxSetAssertHandler(FailOnAssert);
  const quon::testing::TempFolder work;
  gWork = work.path();
  if (!quon::testing::gui::SetUpTransferProgram(gWork, "Ann")) return 1;
  return RUN_ALL_TESTS();
}

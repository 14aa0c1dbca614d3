// The progress window of a transfer, as a user meets it on a desktop: under
// a window manager (openbox), "Convert URL" adds addresses of a slow origin,
// one transfer after another. Each time the "QuonConduit Progress" window
// must be tied to the main window and above it in the manager's stacking for
// as long as it is there, never hidden under the main window that waits
// greyed for it. QUON_PROGRESS_REPEAT sets how many transfers run (default 8).
// The screen is captured into <build>/screenshots.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "converter/channels/QhttpClient.h"
#include "converter/channels/ui/AddURLDialog.h"
#include "converter/channels/ui/URLControlPage.h"
#include "converter/channels/ui/UrlDialogHook.h"
#include "converter/sheet/ConverterSheet.h"
#include "converter/shell/ConverterApp.h"
#include "platform/hotsync/HotSyncFolder.h"
#include "platform/window/WindowStacking.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TimeScale.h"
#include "tests/support/WindowManager.h"
#include "tests/converter/channels/gui/TransferProgramSetup.h"
#include "tests/support/WxGuiTest.h"

namespace fs = std::filesystem;
using namespace quon::testing::gui;
using namespace quon::shell;
using namespace quon::channels::ui;
using quon::testing::kTimeScale;

namespace {

fs::path gWork;
int gOriginPort = 0;

// What one transfer's progress window did while it was there.
struct Sighting {
  bool seen = false;           // managed and viewable at least once
  int samples = 0;             // stacking orders read while it was there
  int below = 0;               // of them, with the main window above it
  bool tiedToMain = false;     // its WM_TRANSIENT_FOR names the main window
};

std::optional<unsigned long> TransientFor(unsigned long window) {
  const std::string out = CommandOutput("xprop -id " + std::to_string(window) + " WM_TRANSIENT_FOR 2>/dev/null");
  const std::size_t hash = out.find("window id # ");
  if (hash == std::string::npos) return std::nullopt;
  return std::stoul(out.substr(hash + 12), nullptr, 16);
}

// Reads the stacking while the progress window is there; returns once it has
// come and gone (or `done` says the transfer ended without it).
Sighting WatchOneTransfer(unsigned long mainWindow, const std::atomic<bool>& done, bool capture) {
  Sighting s;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60 * kTimeScale);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::vector<unsigned long> windows = VisibleWindows("^QuonConduit Progress$");
    const std::vector<unsigned long> stacking = StackingOrder();
    const auto main = std::find(stacking.begin(), stacking.end(), mainWindow);
    const auto progress = windows.empty() ? stacking.end()
                                          : std::find(stacking.begin(), stacking.end(), windows.front());
    if (progress != stacking.end() && main != stacking.end()) {
      if (!s.seen) {
        s.seen = true;
        s.tiedToMain = TransientFor(windows.front()) == mainWindow;
        if (capture) CaptureScreen("wm-02-progress-window-above");
      }
      ++s.samples;
      if (progress < main) ++s.below;
    } else if (s.seen || done) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return s;
}

int Repetitions() {
  const char* text = std::getenv("QUON_PROGRESS_REPEAT");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 8;
}

TEST(ProgressWindowAbove, EveryTransfersProgressWindowIsAboveTheMainWindow) {
  WindowManager manager;
  ASSERT_TRUE(WindowManager::Running()) << "openbox did not start";

  SetUrlDialogHook([](wxDialog& dialog) {
    if (auto* add = dynamic_cast<CAddURLDlg*>(&dialog)) add->EndModal(wxID_OK);
  });
  const int repetitions = Repetitions();
  std::vector<Sighting> sightings;
  bool ran = false;
  CConverterApp::SetStartupHook([&](CConverterApp& app) {
    ran = true;
    CURLControlPage* page = app.UrlPage();
    ASSERT_TRUE(WaitFor([] { return ShownTopLevelWindows() == 1; }, 3000, "the splash going"));
    ASSERT_EQ(app.Sheet()->ActivePageIndex(), quon::sheet::kUrlPage);
    const unsigned long mainWindow = quon::window::X11WindowId(*app.Sheet());
    ASSERT_NE(mainWindow, 0u);
    for (int i = 0; i < repetitions; ++i) {
      page->AddressField()->ChangeValue("http://127.0.0.1:" + std::to_string(gOriginPort) +
                                        "/slow/0.5?transfer=" + std::to_string(i));
      std::atomic<bool> done{false};
      Sighting sighting;
      std::thread watcher([&] { sighting = WatchOneTransfer(mainWindow, done, i == 0); });
      Click(page->Button(CURLControlPage::kAddId));
      WaitFor([&] { return !page->Model().Busy(); }, 60000, "the end of transfer " + std::to_string(i));
      done = true;
      watcher.join();
      sightings.push_back(sighting);
    }
    if (app.Sheet()->IsModal()) app.Sheet()->EndModal(0);
  });

  const std::vector<std::string> args = {"-c"};
  wxApp::SetInstance(new CConverterApp(args));
  EXPECT_EQ(RunWxEntry(args), 0);
  SetUrlDialogHook(nullptr);
  ASSERT_TRUE(ran);

  ASSERT_EQ(sightings.size(), static_cast<std::size_t>(repetitions));
  int below = 0;
  for (std::size_t i = 0; i < sightings.size(); ++i) {
    const Sighting& s = sightings[i];
    EXPECT_TRUE(s.seen) << "transfer " << i << ": no progress window came up";
    EXPECT_TRUE(s.tiedToMain) << "transfer " << i << ": the progress window is not tied to the main window";
    EXPECT_EQ(s.below, 0) << "transfer " << i << ": under the main window in " << s.below << " of " << s.samples
                          << " looks";
    below += s.below > 0 ? 1 : 0;
  }
  std::printf("%d transfers, the progress window under the main window in %d\n", repetitions, below);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  wxSetAssertHandler(FailOnAssert);
  const quon::testing::TempFolder work;
  gWork = work.path();
  if (!quon::testing::gui::SetUpTransferProgram(gWork, "Ann")) return 1;
  fs::create_directories(gWork / "site");
  quon::testing::ChildProcess origin(
      {"python3", std::string(QUON_SOURCE_DIR) + "/tests/converter/channels/tools/doc_origin.py",
       (gWork / "site").string()});
  const std::string line = origin.readLine();
  if (!line.starts_with("PORT ")) return 1;
  gOriginPort = std::stoi(line.substr(5));
  const int result = RUN_ALL_TESTS();
  origin.stop();
  return result;
}

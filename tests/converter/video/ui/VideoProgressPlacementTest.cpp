// "Converting Video" as a user meets it on a desktop: under a window manager
// (openbox), three conversions in one session, each stopped once its progress
// dialog is up. Every time the dialog must open over the main window (its
// centre within it), where the user looks, never in a corner of the screen,
// and stay where it opened.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../ClipFiles.h"
#include "converter/sheet/ConverterSheet.h"
#include "converter/sheet/UiDialogs.h"
#include "converter/shell/ConverterApp.h"
#include "converter/video/engine/VideoEngine.h"
#include "converter/video/ui/VideoControlPage.h"
#include "converter/video/ui/VideoProgressDlg.h"
#include "platform/window/WindowStacking.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WindowManager.h"
#include "tests/support/WxGuiTest.h"

namespace fs = std::filesystem;
using namespace quon::shell;
using namespace quon::sheet;
using namespace quon::video::ui;
using namespace quon::testing::gui;

namespace {

fs::path gWork;
fs::path gClip;

bool Managed(unsigned long window) {
  const std::vector<unsigned long> stacking = StackingOrder();
  return std::find(stacking.begin(), stacking.end(), window) != stacking.end();
}

// On screen for the user: mapped, and above the main window in the stack.
bool ShownAbove(unsigned long window, unsigned long below) {
  if (CommandOutput("xwininfo -id " + std::to_string(window) + " 2>/dev/null").find("IsViewable") ==
      std::string::npos) {
    return false;
  }
  const std::vector<unsigned long> stacking = StackingOrder();
  const auto top = std::find(stacking.begin(), stacking.end(), window);
  const auto bottom = std::find(stacking.begin(), stacking.end(), below);
  return top != stacking.end() && bottom != stacking.end() && top > bottom;
}

struct Placement {
  WindowRect first;    // where the manager first showed it
  WindowRect settled;  // where it stayed
  WindowRect main;
};

TEST(VideoProgressPlacement, TheDialogOpensCentredOverTheMainWindowEveryTime) {
  WindowManager manager;
  ASSERT_TRUE(WindowManager::Running()) << "openbox did not start";
  fs::create_directories(gWork / "out");

  // Stop asks first: "Yes".
  SetMessageBoxHook([](const MessageBoxCall& call) { return (call.style & wxYES_NO) ? wxYES : wxOK; });
  constexpr int kConversions = 3;
  std::vector<Placement> placements;
  bool ran = false;
  CConverterApp::SetStartupHook([&](CConverterApp& app) {
    ran = true;
    CQuonConverterSheet* sheet = app.Sheet();
    CVideoControlPage* page = app.VideoPage();
    quon::video::CVideoEngine* engine = app.VideoEngine();
    ASSERT_TRUE(WaitFor([] { return ShownTopLevelWindows() == 1; }, 3000, "the splash going"));
    ASSERT_EQ(sheet->ActivePageIndex(), kVideoPage);
    const unsigned long mainWindow = quon::window::X11WindowId(*sheet);
    ASSERT_NE(mainWindow, 0u);
    for (int i = 0; i < kConversions; ++i) {
      const std::string chosen = (gWork / "out" / ("clip_" + std::to_string(i) + ".pdb")).string();
      SetFileDialogHook([chosen](const FileDialogCall&) -> std::optional<std::string> { return chosen; });
      // From the manager's first placement of the dialog until it keeps its
      // place: where it was seen first and where it stayed, then Stop.
      wxTimer looker;
      bool looked = false;
      std::optional<WindowRect> firstRect, lastRect;
      looker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        CVideoProgressDlg* dialog = page->ProgressDialog();
        if (looked || dialog == nullptr || !dialog->IsModal()) return;
        const unsigned long id = quon::window::X11WindowId(*dialog);
        if (id == 0 || !Managed(id)) return;
        const auto dialogRect = WindowGeometry(id);
        const auto mainRect = WindowGeometry(mainWindow);
        if (!dialogRect || !mainRect) return;
        if (!firstRect) firstRect = dialogRect;
        // Settled: the same place in two looks a timer tick apart.
        const bool settled = lastRect && lastRect->x == dialogRect->x && lastRect->y == dialogRect->y;
        lastRect = dialogRect;
        if (!settled || !ShownAbove(id, mainWindow)) return;
        looked = true;
        placements.push_back({*firstRect, *dialogRect, *mainRect});
        Click(dialog->StopButton());
      });
      looker.Start(20);
      Click(sheet->SaveButton());
      WaitFor([&] { return looked && !engine->IsConverting() && !app.Controller()->IsBusy(); }, 60000,
              "the end of conversion " + std::to_string(i) + ", its progress window looked at");
      looker.Stop();
    }
    if (sheet->IsModal()) sheet->EndModal(0);
  });
  wxApp::SetInstance(new CConverterApp({gClip.string()}));
  EXPECT_EQ(RunWxEntry({gClip.string()}), 0);
  SetMessageBoxHook(nullptr);
  SetFileDialogHook(nullptr);
  ASSERT_TRUE(ran);

  ASSERT_EQ(placements.size(), static_cast<std::size_t>(kConversions));
  for (std::size_t i = 0; i < placements.size(); ++i) {
    const Placement& p = placements[i];
    for (const auto& [seen, dialog] : {std::pair{"first seen", p.first}, std::pair{"settled", p.settled}}) {
      const int cx = dialog.x + dialog.width / 2, cy = dialog.y + dialog.height / 2;
      EXPECT_TRUE(p.main.Contains(cx, cy))
          << "conversion " << i << ", " << seen << ": the dialog's centre " << cx << "," << cy
          << " is outside the main window at " << p.main.x << "," << p.main.y << " " << p.main.width << "x"
          << p.main.height;
    }
    // The main window stays put: so does the dialog, conversion after
    // conversion.
    EXPECT_TRUE(p.settled.x == placements[0].settled.x && p.settled.y == placements[0].settled.y)
        << "conversion " << i << " opened at " << p.settled.x << "," << p.settled.y << ", the first at "
        << placements[0].settled.x << "," << placements[0].settled.y;
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  wxSetAssertHandler(FailOnAssert);
  const quon::testing::TempFolder work;
  gWork = work.path();
  SetUpProgramEnvironment(gWork);
  gClip = gWork / "clip.avi";
  if (!quon::video::test::MakeLongClip(gClip)) {
    std::fprintf(stderr, "ffmpeg is missing: no clip\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}

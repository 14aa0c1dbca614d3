// The real program under Xvfb with a clip on its command line: the "Convert
// Video" page opens with it, converts in every colour mode with Auto Install
// for a HotSync user, is stopped half-way, and the progress dialog keeps its
// rules. Results are read back by Perl's Palm::PDB and the handheld viewer
// model. The page, its preview and the progress dialog are captured into
// <build>/screenshots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../ClipFiles.h"
#include "../ViewerModel.h"
#include "converter/sheet/ConverterSheet.h"
#include "converter/sheet/DibPreviewCtrl.h"
#include "converter/sheet/FileTarget.h"
#include "converter/sheet/UiDialogs.h"
#include "converter/shell/ConverterApp.h"
#include "converter/video/VideoFormat.h"
#include "converter/video/engine/VideoEngine.h"
#include "converter/video/engine/VideoTexts.h"
#include "converter/video/ui/VideoControlPage.h"
#include "converter/video/ui/VideoProgressDlg.h"
#include "platform/hotsync/HotSyncFolder.h"
#include "platform/settings/SettingsStore.h"
#include "tests/support/WxGuiTest.h"

namespace fs = std::filesystem;
using namespace quon::shell;
using namespace quon::sheet;
using namespace quon::video::ui;
using namespace quon::testing::gui;
namespace text = quon::video::text;

namespace {

// Per-process scratch folder set in main. HOME, the XDG folders and the HotSync root all point
// inside it, so settings and install folders written by the program stay inside it too.
fs::path gWork;
fs::path gClip;      // 30 frames at 15 fps, 320 x 240
// Made by MakeLongClip in main. The scenario expects its length label to read 00:40, which fits
// 600 frames at 15 fps.
fs::path gLongClip;  // 600 frames

// Sends a char-hook event straight to the window's own handler, so Escape handling can be checked
// without a real keyboard or focus.
void PressEscape(wxWindow* window) {
  wxKeyEvent key(wxEVT_CHAR_HOOK);
  key.m_keyCode = WXK_ESCAPE;
  key.SetEventObject(window);
  window->GetEventHandler()->ProcessEvent(key);
}

// Every message box the hook saw, in order. When answer is set it decides Yes/No questions;
// otherwise the hook in the test answers No, and OK for plain boxes.
struct Boxes {
  std::vector<MessageBoxCall> seen;
  std::function<int(const MessageBoxCall&)> answer;  // for questions
  // Titles only, in order, so a whole sequence of boxes can be compared with one vector.
  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    for (const auto& b : seen) titles.push_back(b.title);
    return titles;
  }
};

// What a handheld makes of a saved video: every record follows the layout.
void ExpectPlays(const fs::path& file, int mode, size_t frames) {
  quon::video::test::PdbFile pdb;
  ASSERT_TRUE(quon::video::test::ParsePdb(quon::video::test::ReadFileBytes(file), &pdb)) << file;
  EXPECT_EQ(pdb.type, quon::video::kTypeNVid);
  EXPECT_EQ(pdb.creator, quon::video::kCreatorView);
  // One header record plus one record per frame, e.g. 30 frames give 31 records.
  ASSERT_EQ(pdb.records.size(), 1 + frames) << file;
  // The header byte at kColorMode carries the mode the file was saved in, 1 to 4.
  EXPECT_EQ(pdb.records[0][quon::video::header::kColorMode], mode);
  // The viewer model is fed the frame records in file order, skipping the header. A failure names
  // the record index and the model's error text.
  quon::video::test::ViewerModel viewer(mode);
  for (size_t i = 1; i < pdb.records.size(); ++i) {
    std::string error;
    EXPECT_TRUE(viewer.Apply(pdb.records[i], &error)) << file << " record " << i << ": " << error;
  }
  std::string out;
  // An independent reader cross-checks the file: Perl's Palm::PDB loads it and prints name, type,
  // creator and record count joined by '|'. The path is single-quoted so the shell keeps it as one
  // argument.
  ASSERT_TRUE(quon::video::test::RunCommand(
      "perl -MPalm::PDB -MPalm::Raw -e '$p = Palm::PDB->new; $p->Load($ARGV[0]); "
      "print join(\"|\", $p->{name}, $p->{type}, $p->{creator}, scalar @{$p->{records}})' '" + file.string() + "'",
      &out));
  // The expected name is "clip" for all four files clip_1 to clip_4, matching the page's name
  // field rather than the file name.
  EXPECT_EQ(out, "clip|NVid|View|" + std::to_string(1 + frames)) << file;
}

// A standalone dialog whose callback counts Stop requests, so every route to Stop is counted
// without a conversion running.
void CheckProgressDialog(wxWindow* parent) {
  int stops = 0;
  CVideoProgressDlg dialog(parent, [&stops] { ++stops; });
  EXPECT_EQ(std::string(dialog.GetTitle().utf8_str()), text::kProgressTitle);
  EXPECT_EQ(Label(dialog.StopButton()), "Stop");
  EXPECT_TRUE(dialog.StopButton()->IsThisEnabled());
  // Over the range: clamped, never an assert.
  dialog.SetRangeMaximum(10);
  // Position 25 against a maximum of 10 must read back as 10.
  dialog.SetPosition(25);
  EXPECT_EQ(dialog.Gauge()->GetValue(), 10);
  // 2^40 does not fit the gauge's int range, so the range is expected at INT_MAX.
  dialog.SetRangeMaximum(int64_t{1} << 40);
  EXPECT_EQ(dialog.Gauge()->GetRange(), INT_MAX);
  // While saving (Stop disabled) closing and Escape do nothing.
  dialog.EnableStop(false);
  // Close(false) is vetoed in both states. With Stop enabled the veto also becomes one Stop
  // request.
  EXPECT_FALSE(dialog.Close(false));
  PressEscape(&dialog);
  EXPECT_EQ(stops, 0);
  // Otherwise both stand for Stop.
  dialog.EnableStop(true);
  EXPECT_FALSE(dialog.Close(false));
  EXPECT_EQ(stops, 1);
  PressEscape(&dialog);
  EXPECT_EQ(stops, 2);
  // stops tallies across the three routes: 1 after Close, 2 after Escape, 3 after the button.
  Click(dialog.StopButton());
  EXPECT_EQ(stops, 3);
}

// Runs from the startup hook while the program's event loop is available, so Click and WaitFor
// drive real events. A failed ASSERT returns from here only, and the hook still ends the sheet's
// modal loop.
void Scenario(CConverterApp& app, Boxes& boxes) {
  CQuonConverterSheet* sheet = app.Sheet();
  CVideoControlPage* page = app.VideoPage();
  quon::video::CVideoEngine* engine = app.VideoEngine();
  ASSERT_NE(page, nullptr);
  // Waits up to 3 s until the main sheet is the only shown top-level window.
  ASSERT_TRUE(WaitFor([] { return ShownTopLevelWindows() == 1; }, 3000, "the splash going"));

  // The clip from the command line opened the video page.
  EXPECT_EQ(sheet->ActivePageIndex(), kVideoPage);
  // Read from the clip: 30 frames at 15 fps give 2 s, shown as "00:02".
  EXPECT_EQ(Label(page->RateLabel()), "15.00");
  EXPECT_EQ(Label(page->LengthLabel()), "00:02");
  EXPECT_EQ(Label(page->PathLabel()), gClip.string());
  EXPECT_EQ(std::string(page->NameField()->GetValue().utf8_str()), "clip");
  EXPECT_EQ(std::string(page->OutputRate()->GetValue().utf8_str()), "15");
  EXPECT_EQ(page->OutputRate()->GetCount(), 5u);
  EXPECT_EQ(std::string(page->MaxSize()->GetValue().utf8_str()), "7168");
  EXPECT_EQ(std::string(page->SkipRate()->GetStringSelection().utf8_str()), "None");
  EXPECT_TRUE(sheet->SaveButton()->IsEnabled());
  EXPECT_TRUE(page->PreviewCheck()->IsEnabled());
  EXPECT_TRUE(page->PreviewCheck()->GetValue());
  EXPECT_EQ(page->ColourIndex(), 1);
  EXPECT_EQ(page->PlaybackIndex(), 0);
  EXPECT_TRUE(page->AutoInstallCheck()->IsEnabled());
  EXPECT_FALSE(page->AutoInstallCheck()->GetValue());
  // The single entry is the "Test User" added under the HotSync root before the program started.
  EXPECT_EQ(page->Users()->GetCount(), 1u);
  EXPECT_EQ(page->OpenFilter(),
            "Microsoft Video for Windows(*.avi)|*.[aA][vV][iI]|Apple QuickTime for Windows(*.mov)|*.[mM][oO][vV]");
  Screenshot("video-01-page");

  CheckProgressDialog(sheet);

  // Refusals before anything starts.
  std::string chosen;
  int dialogs = 0;
  // Counts file dialog calls and returns chosen. The default name is the name field plus ".pdb".
  SetFileDialogHook([&](const FileDialogCall& call) -> std::optional<std::string> {
    ++dialogs;
    EXPECT_TRUE(call.save);
    EXPECT_EQ(call.defaultName, "clip.pdb");
    // The clip's folder, then the folder of the last save.
    EXPECT_EQ(call.defaultFolder, dialogs <= 2 ? gWork.string() + "/" : (gWork / "out").string() + "/");
    return chosen;
  });
  // Rate 0 gets the "not above zero" box, and 16 gets the "above source" box because the source is
  // 15.
  page->OutputRate()->SetValue("0");
  Click(sheet->SaveButton());
  page->OutputRate()->SetValue("16");
  Click(sheet->SaveButton());
  page->OutputRate()->SetValue("15");
  page->NameField()->ChangeValue("");
  Click(sheet->SaveButton());
  page->NameField()->ChangeValue("clip");
  // The folder does not exist, so a save error box follows the file dialog.
  chosen = (gWork / "no-such-folder" / "clip.pdb").string();
  Click(sheet->SaveButton());
  ASSERT_EQ(boxes.seen.size(), 4u);
  EXPECT_EQ(boxes.seen[0].text, text::kRateNotAboveZero);
  EXPECT_EQ(boxes.seen[1].text, text::kRateAboveSource);
  EXPECT_EQ(boxes.seen[1].title, text::kBadRateTitle);
  EXPECT_EQ(boxes.seen[2].title, text::kNoNameTitle);
  EXPECT_EQ(boxes.seen[3].title, text::kSaveErrorTitle);
  // Only the fourth attempt reached the file dialog; the rate and name checks refuse before it.
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(app.Controller()->IsBusy());

  // Every colour mode, queued for the HotSync user.
  page->AutoInstallCheck()->SetValue(true);
  page->Users()->SetSelection(0);
  // Colour indices 0 to 3 are saved as clip_1 to clip_4; the test body later expects header mode
  // index + 1.
  for (int index = 0; index < 4; ++index) {
    page->SelectColourIndex(index);
    // chosen has no extension. The saved file is expected at chosen + ".pdb", as the size check
    // below reads it.
    chosen = (gWork / "out" / ("clip_" + std::to_string(index + 1))).string();
    boxes.seen.clear();
    Click(sheet->SaveButton());
    // WaitFor's result is not asserted; the expectations after it report a conversion that never
    // ended.
    WaitFor([&] { return !engine->IsConverting() && !app.Controller()->IsBusy(); }, 20000, "the end of the conversion");
    EXPECT_EQ(boxes.Titles(), std::vector<std::string>{text::kFinishedTitle}) << index;
    EXPECT_EQ(engine->GetState(), quon::video::kStateFinished);
    EXPECT_EQ(page->ProgressDialog(), nullptr);
    EXPECT_FALSE(page->Preview()->HasImage());  // cleared at the end
    EXPECT_EQ(Label(page->SizeLabel()),
              std::to_string(fs::file_size(chosen + ".pdb") / 1024 + 1) + " kb");
  }
  EXPECT_TRUE(sheet->IsEnabled());
  Screenshot("video-02-after-save");

  // A long clip, dropped on the window; Stop half-way: "No" goes on, then
  // "Yes" stops and leaves nothing behind.
  wxArrayString drop;
  drop.Add(gLongClip.string());
  // The dropped clip replaces the open one, and the name field takes its stem "long".
  ASSERT_TRUE(sheet->HandleDroppedFile(drop, false));
  EXPECT_EQ(std::string(page->NameField()->GetValue().utf8_str()), "long");
  EXPECT_EQ(Label(page->LengthLabel()), "00:40");
  page->AutoInstallCheck()->SetValue(false);
  page->SelectColourIndex(2);
  chosen = (gWork / "out" / "long.pdb").string();
  // This hook drops the folder checks, which only held for the first saves.
  SetFileDialogHook([&](const FileDialogCall&) -> std::optional<std::string> { return chosen; });

  // questions counts Stop confirmations; pausedAt keeps the gauge value seen at the first one.
  int questions = 0;
  int64_t pausedAt = -1;
  // Called only for Yes/No boxes. The engine must be paused while the question is open.
  boxes.answer = [&](const MessageBoxCall& call) {
    EXPECT_EQ(call.title, text::kStopTitle);
    EXPECT_EQ(call.text, text::kStopQuestion);
    EXPECT_EQ(engine->GetState(), quon::video::kStatePaused);
    ++questions;
    if (questions == 1) {
      // The first press came once the gauge reached a quarter of its range. If the range is the
      // 600 frames, that is 150, the bound checked after the run.
      pausedAt = page->ProgressDialog()->Gauge()->GetValue();
      // No palette pass on this page: the title never changes while frames are encoded.
      EXPECT_EQ(std::string(page->ProgressDialog()->GetTitle().utf8_str()), text::kProgressTitle);
      Screenshot("video-03-progress-and-preview");
      EXPECT_TRUE(page->Preview()->HasImage());
      // No lets the conversion go on.
      return wxNO;
    }
    return wxYES;
  };
  // Presses Stop once the bar is past a quarter, and again past half.
  wxTimer presser;
  int presses = 0;
  presser.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    CVideoProgressDlg* dialog = page->ProgressDialog();
    // Ticks before the dialog is modal, or after it is gone, do nothing.
    if (dialog == nullptr || !dialog->IsModal()) return;
    const int value = dialog->Gauge()->GetValue(), range = dialog->Gauge()->GetRange();
    if ((presses == 0 && value * 4 >= range) || (presses == 1 && value * 2 >= range)) {
      ++presses;
      Click(dialog->StopButton());
    }
  });
  presser.Start(2);
  boxes.seen.clear();
  Click(sheet->SaveButton());
  WaitFor([&] { return !engine->IsConverting() && !app.Controller()->IsBusy(); }, 20000, "the end of the conversion");
  presser.Stop();
  EXPECT_EQ(questions, 2);
  EXPECT_GE(pausedAt, 150);
  // Two Stop questions and then the stopped box; no finished box.
  EXPECT_EQ(boxes.Titles(), (std::vector<std::string>{text::kStopTitle, text::kStopTitle, text::kStoppedTitle}));
  EXPECT_EQ(engine->GetState(), quon::video::kStateStopped);
  EXPECT_FALSE(fs::exists(chosen));
  EXPECT_FALSE(page->Preview()->HasImage());
  EXPECT_TRUE(sheet->IsEnabled());
  // Later Yes/No boxes fall back to the hook's default answer.
  boxes.answer = nullptr;

  // The session ends (SIGTERM) a quarter into a conversion: it stops without
  // a box, leaves no file, and the program ends with its settings saved:
  // 16 Bit Color, Repeat Video, Preview, Auto Install.
  page->SelectColourIndex(3);
  page->AutoInstallCheck()->SetValue(true);
  chosen = (gWork / "out" / "ended.pdb").string();
  bool raised = false;
  wxTimer ender;
  // raised makes sure SIGTERM is raised only once, at the first tick past a quarter of the range.
  ender.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    CVideoProgressDlg* dialog = page->ProgressDialog();
    if (raised || dialog == nullptr || !dialog->IsModal()) return;
    if (dialog->Gauge()->GetValue() * 4 < dialog->Gauge()->GetRange()) return;
    raised = true;
    std::raise(SIGTERM);
  });
  ender.Start(2);
  boxes.seen.clear();
  // No WaitFor follows: the checks below need the conversion to have ended by the time Click
  // returns.
  Click(sheet->SaveButton());
  ender.Stop();
  EXPECT_TRUE(raised);
  EXPECT_FALSE(engine->IsConverting());
  EXPECT_EQ(engine->GetState(), quon::video::kStateStopped);
  // Up to 5 s for the sheet to leave its modal loop or hide after SIGTERM.
  WaitFor([&] { return !sheet->IsModal() || !sheet->IsShown(); }, 5000, "the program's end");
  // gtest evaluates the streamed front() only when the expectation fails, i.e. when seen is not
  // empty.
  EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front().title;
  EXPECT_FALSE(fs::exists(chosen));
}

TEST(VideoPageGui, CommandLineClipConvertsInEveryModeAndStops) {
  const fs::path hotsync = gWork / "hotsync";
  std::string error;
  // Added before the program starts, under the root that QUON_HOTSYNC_ROOT names, so the page
  // lists this one user.
  ASSERT_TRUE(quon::hotsync::AddHotSyncUser(hotsync, "Test User", &error)) << error;
  fs::create_directories(gWork / "out");

  Boxes boxes;
  // Logs every box. Yes/No boxes go to boxes.answer when it is set and otherwise get No; all other
  // boxes get OK.
  SetMessageBoxHook([&boxes](const MessageBoxCall& call) {
    boxes.seen.push_back(call);
    if (boxes.answer && (call.style & wxYES_NO)) return boxes.answer(call);
    return (call.style & wxYES_NO) ? wxNO : wxOK;
  });
  bool ran = false;
  // Ends the sheet's modal loop if the scenario left it running, so RunWxEntry can return.
  CConverterApp::SetStartupHook([&](CConverterApp& app) {
    ran = true;
    Scenario(app, boxes);
    if (app.Sheet()->IsModal()) app.Sheet()->EndModal(0);
  });
  wxApp::SetInstance(new CConverterApp({gClip.string()}));
  EXPECT_EQ(RunWxEntry({gClip.string()}), 0);
  EXPECT_TRUE(ran);
  SetMessageBoxHook(nullptr);
  SetFileDialogHook(nullptr);

  // Every save is a video database a handheld plays, and is queued.
  for (int mode = 1; mode <= 4; ++mode) {
    const std::string name = "clip_" + std::to_string(mode) + ".pdb";
    ExpectPlays(gWork / "out" / name, mode, 30);
    // Each save is also queued as a byte-identical copy under the user's install folder, with the
    // space in the name as '_'.
    EXPECT_EQ(quon::video::test::ReadFileBytes(hotsync / "Test_User" / "install" / name),
              quon::video::test::ReadFileBytes(gWork / "out" / name))
        << name;
  }
  // Reads back what the program stored at exit: the controls word and the chosen Auto Install
  // user.
  quon::SettingsStore settings;
  EXPECT_EQ(settings.ReadDword(quon::kSettingVideoControls), 0x63u);
  EXPECT_EQ(settings.ReadString(quon::kSettingVideoAutoInstallUser), "Test User");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // wx assertions become test failures instead of dialogs.
  wxSetAssertHandler(FailOnAssert);
  quon::fs::RememberFileCreationMask();
  const fs::path clips = quon::video::test::ClipDir();
  // Without clips the run ends with 0 and no tests run.
  if (clips.empty()) {
    std::fprintf(stderr, "ffmpeg is missing: no clips\n");
    return 0;
  }
  // The process id in the name keeps concurrent runs apart.
  gWork = fs::temp_directory_path() / ("quon-video-gui-" + std::to_string(getpid()));
  fs::remove_all(gWork);
  fs::create_directories(gWork / "run");
  // Runtime folder owner-only, as the XDG base directory rules require for XDG_RUNTIME_DIR.
  fs::permissions(gWork / "run", fs::perms::owner_all);
  setenv("HOME", gWork.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (gWork / "config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (gWork / "run").c_str(), 1);
  setenv("QUON_HOTSYNC_ROOT", (gWork / "hotsync").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  gClip = gWork / "clip.avi";
  fs::copy_file(clips / "avi_320x240_15.avi", gClip);
  gLongClip = gWork / "long.avi";
  // Without the long clip the run fails with 1.
  if (!quon::video::test::MakeLongClip(gLongClip)) return 1;
  const int result = RUN_ALL_TESTS();
  fs::remove_all(gWork);
  return result;
}

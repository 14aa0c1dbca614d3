// Drives the real program's windows under Xvfb: start-up with an image on the
// command line, preview, saving in every colour mode and compression with Auto
// Install, the Resize Image dialog, the About box, drops and closing. Every
// window is captured into <build>/screenshots for a person to look at.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/scrolbar.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "converter/convert/ui/ImageControlPage.h"
#include "converter/convert/ui/ResizeDialog.h"
#include "converter/sheet/AboutDialog.h"
#include "converter/sheet/ConverterSheet.h"
#include "converter/sheet/DibPreviewCtrl.h"
#include "converter/sheet/SheetTexts.h"
#include "converter/sheet/UiDialogs.h"
#include "converter/shell/ConverterApp.h"
#include "converter/shell/SplashWindow.h"
#include "platform/handoff/HandoffClient.h"
#include "platform/handoff/HandoffProtocol.h"
#include "platform/hotsync/HotSyncFolder.h"
#include "platform/settings/SettingsStore.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/WindowManager.h"
#include "tests/support/WxGuiTest.h"
#include "tests/support/XSelection.h"

extern char** environ;
namespace fs = std::filesystem;
using namespace quon::shell;
using namespace quon::sheet;
using namespace quon::convert::ui;

namespace {

fs::path gWork;
fs::path gPicture;
const std::string kLongTitle = "Holiday_at_the_seaside_with_the_whole_family_and_the_dog_001";

using quon::testing::gui::Click;
using quon::testing::gui::Screenshot;
using quon::testing::gui::WaitFor;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  return out;
}

// The main window of the program `pid` once it shows (within the scaled
// limit), or nothing when it does not or the program ends first.
std::optional<unsigned long> WaitForProcessWindow(pid_t pid) {
  std::optional<unsigned long> window;
  bool ended = false;
  quon::testing::Within(std::chrono::seconds(20), [&] {
    siginfo_t info{};
    ended = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    return ended || (window = quon::testing::gui::MainWindowOf(pid)).has_value();
  });
  return window;
}

std::string Label(wxWindow* w) { return std::string(w->GetLabel().utf8_str()); }

struct Boxes {
  std::vector<MessageBoxCall> seen;
  bool Contains(const std::string& title) const {
    for (const auto& b : seen) {
      if (b.title == title) return true;
    }
    return false;
  }
};

void Scenario(CConverterApp& app, Boxes& boxes, bool& endsBySignal) {
  CQuonConverterSheet* sheet = app.Sheet();
  CImageControlPage* page = app.ImagePage();
  ASSERT_TRUE(CSplashWnd::IsPainted()) << "the splash is not painted";
  Screenshot("01-splash");
  // Only the sheet is shown (the URL page keeps its Legend window hidden).
  ASSERT_TRUE(WaitFor([] { return quon::testing::gui::ShownTopLevelWindows() == 1; }, 3000, "the splash going"));

  // The picture from the command line is loaded and previewed.
  EXPECT_EQ(std::string(sheet->GetTitle().utf8_str()), text::kSheetTitle);
  EXPECT_EQ(Label(page->SourceSizeLabel()), "320 x 240");
  EXPECT_EQ(Label(page->PathLabel()), gPicture.string());
  EXPECT_EQ(std::string(page->NameField()->GetValue().utf8_str()), "photo");
  EXPECT_TRUE(sheet->SaveButton()->IsEnabled());
  EXPECT_EQ(Label(sheet->OpenButton()), "Open");
  EXPECT_EQ(Label(sheet->ExitButton()), "Exit");
  EXPECT_TRUE(page->HScroll()->IsEnabled());
  EXPECT_TRUE(page->VScroll()->IsEnabled());
  EXPECT_TRUE(page->Preview()->HasImage());
  EXPECT_TRUE(page->AutoInstallCheck()->IsEnabled());
  EXPECT_EQ(page->Users()->GetCount(), 1u);
  Screenshot("02-convert-image");

  // Every colour mode and compression, queued for the HotSync user.
  page->AutoInstallCheck()->SetValue(true);
  page->Users()->SetSelection(0);
  page->NoteField()->ChangeValue("Hi");
  std::string chosen;
  SetFileDialogHook([&chosen](const FileDialogCall& call) -> std::optional<std::string> {
    EXPECT_TRUE(call.save);
    EXPECT_EQ(call.defaultName, "photo.pdb");
    return chosen;
  });
  int saves = 0;
  for (int colour = 0; colour < 5; ++colour) {
    for (int compression = 0; compression < 3; ++compression) {
      page->SelectColourIndex(colour);
      page->SelectCompressionIndex(compression);
      chosen = (gWork / "out" / ("photo_" + std::to_string(colour) + std::to_string(compression))).string();
      boxes.seen.clear();
      Click(sheet->SaveButton());
      WaitFor([&] { return !app.ImageEngine()->IsRunning() && !app.Controller()->IsBusy(); }, 20000, "the end of the save");
      ++saves;
      ASSERT_EQ(boxes.seen.size(), 1u) << colour << compression << " " << (boxes.seen.empty() ? "" : boxes.seen[0].text);
      EXPECT_EQ(boxes.seen[0].title, "Image Converted");
      EXPECT_EQ(boxes.seen[0].text, "Image converted and saved as " + chosen + ".pdb.");
      if (colour == 4 && compression == 2) Screenshot("03-after-save");
    }
  }
  EXPECT_EQ(page->Progress()->GetValue(), 0);
  EXPECT_TRUE(sheet->IsEnabled());

  // A long conversion shows its progress: the bar stays enabled while the
  // inputs and buttons are not.
  {
    wxArrayString large;
    large.Add((gWork / "large.png").string());
    ASSERT_TRUE(sheet->HandleDroppedFile(large, false));
    page->SelectColourIndex(3);
    page->AutoInstallCheck()->SetValue(false);
    chosen = (gWork / "out" / "large").string();
    SetFileDialogHook([&chosen](const FileDialogCall&) -> std::optional<std::string> { return chosen; });
    boxes.seen.clear();
    Click(sheet->SaveButton());
    ASSERT_TRUE(WaitFor([&] { return page->Progress()->GetValue() > 0 || !app.ImageEngine()->IsRunning(); }, 20000,
                        "progress on the bar"));
    EXPECT_TRUE(app.ImageEngine()->IsRunning()) << "the conversion ended before the screenshot";
    EXPECT_TRUE(page->Progress()->IsEnabled());
    EXPECT_FALSE(sheet->SaveButton()->IsEnabled());
    EXPECT_FALSE(sheet->OpenButton()->IsEnabled());
    EXPECT_FALSE(page->NameField()->IsEnabled());
    EXPECT_FALSE(page->ResizeButton()->IsEnabled());
    Screenshot("03b-progress-mid-conversion");
    WaitFor([&] { return !app.ImageEngine()->IsRunning() && !app.Controller()->IsBusy(); }, 60000, "the end of the long conversion");
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Image Converted");
    // Everything comes back as it was.
    EXPECT_TRUE(sheet->SaveButton()->IsEnabled());
    EXPECT_TRUE(page->NameField()->IsEnabled());
    EXPECT_TRUE(page->ResizeButton()->IsEnabled());
    EXPECT_TRUE(page->PreviewCheck()->IsEnabled());
    EXPECT_EQ(page->Progress()->GetValue(), 0);
    wxArrayString back;
    back.Add(gPicture.string());
    ASSERT_TRUE(sheet->HandleDroppedFile(back, false));
    page->AutoInstallCheck()->SetValue(true);
    page->NoteField()->ChangeValue("Hi");
    SetFileDialogHook([&chosen](const FileDialogCall& call) -> std::optional<std::string> {
      EXPECT_TRUE(call.save);
      return chosen;
    });
  }

  // A second save of the same name: the queue already holds it.
  chosen = (gWork / "out" / "photo_00.pdb").string();
  page->SelectColourIndex(0);
  page->SelectCompressionIndex(0);
  boxes.seen.clear();
  Click(sheet->SaveButton());
  WaitFor([&] { return !app.ImageEngine()->IsRunning() && !app.Controller()->IsBusy(); }, 20000, "the end of the second save");
  ASSERT_EQ(boxes.seen.size(), 2u);
  EXPECT_EQ(boxes.seen[0].title, "Auto Install Error");
  EXPECT_NE(boxes.seen[0].text.find("The file already exists in the user's install directory."), std::string::npos);
  EXPECT_EQ(boxes.seen[1].title, "Image Converted");

  // An empty name stops before any file dialog.
  page->NameField()->ChangeValue("");
  boxes.seen.clear();
  chosen = "/nonexistent/never.pdb";
  Click(sheet->SaveButton());
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].title, "No Image Name");
  page->NameField()->ChangeValue("photo");

  // Resize Image.
  {
    CResizeDlg dialog(page, 320, 240, 320, 240, nullptr);
    dialog.CallAfter([&dialog, &boxes] {
      dialog.PickWidthForTesting(4);
      EXPECT_EQ(dialog.Model().TargetWidth(), 160);
      EXPECT_EQ(dialog.Model().TargetHeight(), 120);
      // The target number sits in a box of the combo box's height, on its line.
      const wxRect number = dialog.TargetWidthField()->GetRect();
      const wxRect combo = dialog.WidthCombo()->GetRect();
      EXPECT_NEAR(number.GetHeight(), combo.GetHeight(), 2);
      EXPECT_NEAR(number.GetY(), combo.GetY(), 2);
      Screenshot("04-resize-image");
      dialog.SetForceForTesting(true);
      EXPECT_EQ(dialog.Model().Width().text, "50");
      dialog.TypeWidthForTesting("150");
      boxes.seen.clear();
      dialog.SetForceForTesting(false);
      dialog.TypeWidthForTesting("0");
      dialog.PressOkForTesting();  // refused, stays open
      EXPECT_TRUE(boxes.Contains("Invalid Resize Dimensions"));
      dialog.TypeWidthForTesting("150");
      EXPECT_EQ(dialog.Model().Width().text, "100");
      dialog.PickWidthForTesting(4);
      dialog.PressOkForTesting();
    });
    EXPECT_EQ(dialog.ShowModal(), 1);
  }
  // A wide source after an invalid entry: both words of the drawing stay
  // whole (seen in the screenshot).
  {
    CResizeDlg dialog(page, 1600, 100, 1600, 100, nullptr);
    dialog.CallAfter([&dialog] {
      Screenshot("04b-resize-wide-source");
      dialog.TypeWidthForTesting("0");
      Screenshot("04c-resize-invalid-entry");
      dialog.EndModal(2);
    });
    EXPECT_EQ(dialog.ShowModal(), 2);
  }
  // Through the page: the engine takes the new size.
  app.ImageEngine()->SetTargetSize(160, 120);
  EXPECT_EQ(Label(page->TargetSizeLabel()), "160 x 120");
  EXPECT_FALSE(page->HScroll()->IsEnabled());

  // Unchecking Preview empties it.
  page->SetPreviewChecked(false);
  EXPECT_FALSE(page->Preview()->HasImage());
  EXPECT_FALSE(page->HScroll()->IsEnabled());
  EXPECT_FALSE(page->VScroll()->IsEnabled());
  Screenshot("05-preview-off");
  page->SetPreviewChecked(true);

  // About box.
  {
    CAboutDlg about(sheet);
    about.CallAfter([&about] {
      Screenshot("06-about");
      about.EndModal(CAboutDlg::kOkId);
    });
    EXPECT_EQ(about.GetTitle(), text::kAboutTitle);
    EXPECT_EQ(about.ShowModal(), CAboutDlg::kOkId);
  }

  // Drops.
  boxes.seen.clear();
  wxArrayString two;
  two.Add(gPicture.string());
  two.Add(gPicture.string());
  EXPECT_FALSE(sheet->HandleDroppedFile(two, true));
  EXPECT_TRUE(boxes.seen.empty());
  EXPECT_FALSE(sheet->HandleDroppedFile(two, false));
  EXPECT_TRUE(boxes.Contains(text::kMultipleDropTitle));
  wxArrayString text;
  text.Add((gWork / "notes.txt").string());
  EXPECT_FALSE(sheet->HandleDroppedFile(text, false));
  EXPECT_TRUE(boxes.Contains(text::kRefusedTitle));
  wxArrayString one;
  one.Add((gWork / "second.png").string());
  EXPECT_TRUE(sheet->HandleDroppedFile(one, false));
  EXPECT_EQ(Label(page->SourceSizeLabel()), "100 x 80");
  // A name longer than the field holds is cut to it, never left empty.
  wxArrayString longName;
  longName.Add((gWork / (kLongTitle + ".png")).string());
  EXPECT_TRUE(sheet->HandleDroppedFile(longName, false));
  EXPECT_EQ(std::string(page->NameField()->GetValue().utf8_str()), kLongTitle.substr(0, 31));

  // A busy spell takes the focus from the control that had it; afterwards
  // some control of the sheet has it again, or keys (Escape for Exit) would
  // reach nothing.
  page->NoteField()->SetFocus();
  wxTheApp->Yield(true);
  ASSERT_EQ(wxWindow::FindFocus(), page->NoteField());
  app.Controller()->BeginBusy();
  wxTheApp->Yield(true);
  app.Controller()->EndBusy();
  wxTheApp->Yield(true);
  EXPECT_EQ(wxWindow::FindFocus(), page->NoteField());

  // No closing while busy; then Exit ends the program.
  app.Controller()->BeginBusy();
  app.Controller()->BeginBusy();
  EXPECT_TRUE(wxIsBusy());
  EXPECT_FALSE(sheet->ExitButton()->IsEnabled());
  EXPECT_TRUE(page->Progress()->IsEnabled());
  sheet->Close(false);
  wxTheApp->Yield(true);
  EXPECT_TRUE(sheet->IsShown());
  app.Controller()->EndBusy();
  app.Controller()->EndBusy();
  EXPECT_FALSE(wxIsBusy());
  EXPECT_TRUE(sheet->ExitButton()->IsEnabled());

  // SIGTERM during a save, with the About box up, ends the program the normal
  // way: the box closes, the conversion is abandoned and joined, its staged
  // file removed, the settings saved.
  wxArrayString large;
  large.Add((gWork / "large.png").string());
  ASSERT_TRUE(sheet->HandleDroppedFile(large, false));
  page->SelectColourIndex(3);
  page->SelectCompressionIndex(0);
  chosen = (gWork / "out" / "terminated").string();
  Click(sheet->SaveButton());
  ASSERT_TRUE(app.ImageEngine()->IsRunning());
  // From the sheet's own loop, as a user would meet it (not nested in this
  // hook): the About box opens, then the signal comes.
  sheet->CallAfter([sheet] { sheet->ShowAbout(); });
  sheet->CallAfter([] { EXPECT_EQ(raise(SIGTERM), 0); });
  endsBySignal = true;
}

TEST(ProgramSmoke, ConvertImagePageEndToEnd) {
  const fs::path hotsync = gWork / "hotsync";
  std::string error;
  ASSERT_TRUE(quon::hotsync::AddHotSyncUser(hotsync, "Test User", &error)) << error;
  fs::create_directories(gWork / "out");
  std::ofstream(gWork / "notes.txt") << "text";
  ASSERT_EQ(std::system(("convert -size 100x80 xc:orange '" + (gWork / "second.png").string() + "'").c_str()), 0);
  fs::copy_file(gWork / "second.png", gWork / (kLongTitle + ".png"));
  ASSERT_EQ(std::system(("convert -seed 7 -size 2400x1800 plasma: '" + (gWork / "large.png").string() + "'").c_str()), 0);

  Boxes boxes;
  SetMessageBoxHook([&boxes](const MessageBoxCall& call) {
    boxes.seen.push_back(call);
    return (call.style & wxYES_NO) ? wxYES : wxOK;
  });
  bool ran = false;
  CConverterApp::SetStartupHook([&](CConverterApp& app) {
    ran = true;
    bool endsBySignal = false;
    Scenario(app, boxes, endsBySignal);
    EXPECT_TRUE(endsBySignal) << "the scenario stopped early";
    if (!endsBySignal && app.Sheet()->IsModal()) app.Sheet()->EndModal(0);
  });
  std::string programName = "quonconverter";
  std::string picture = gPicture.string();
  char* argv[] = {programName.data(), picture.data(), nullptr};
  int argc = 2;
  wxApp::SetInstance(new CConverterApp({picture}));
  EXPECT_EQ(wxEntry(argc, argv), 0);
  EXPECT_TRUE(ran);
  SetMessageBoxHook(nullptr);
  SetFileDialogHook(nullptr);

  // Every save is on disk, is a handheld image database and is queued.
  int files = 0;
  for (int colour = 0; colour < 5; ++colour) {
    for (int compression = 0; compression < 3; ++compression) {
      const std::string name = "photo_" + std::to_string(colour) + std::to_string(compression) + ".pdb";
      const std::string bytes = ReadAll(gWork / "out" / name);
      ASSERT_GT(bytes.size(), 78u) << name;
      EXPECT_EQ(bytes.substr(60, 8), "vIMGView") << name;
      EXPECT_EQ(ReadAll(hotsync / "Test_User" / "install" / name), bytes) << name;
      const std::string perl =
          "perl -MPalm::PDB -MPalm::Raw -e '$p = Palm::PDB->new; $p->Load($ARGV[0]); "
          "print scalar(@{$p->{records}}) > 1 ? \"ok\" : \"short\"' '" +
          (gWork / "out" / name).string() + "' 2>/dev/null | grep -q ok";
      EXPECT_EQ(std::system(perl.c_str()), 0) << name;
      ++files;
    }
  }
  EXPECT_EQ(files, 15);
  // The save that SIGTERM met left nothing behind, not even its staged file.
  for (const auto& entry : fs::directory_iterator(gWork / "out")) {
    EXPECT_FALSE(entry.path().filename().string().find("terminated") != std::string::npos)
        << entry.path();
  }
  // The page's settings were saved at exit: 256 Color, No Compression, Preview, Auto Install.
  quon::SettingsStore settings;
  EXPECT_EQ(settings.ReadDword(quon::kSettingImageControls), 0x63u);
  EXPECT_EQ(settings.ReadString(quon::kSettingImageAutoInstallUser), "Test User");
}

// The built program, seen from outside: it shows its window, and a handed
// address opens the URL page with it in the field (which then has the
// focus, so Ctrl+A there selects the address).
TEST(ProgramSmoke, RealBinaryStartsAndTakesAHandedOverAddress) {
  const pid_t pid = quon::testing::gui::StartRealProgram({gPicture.string()});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(WaitForProcessWindow(pid)) << "the program shows no main window";
  const auto socket = quon::handoff::DefaultSocketPath();
  ASSERT_TRUE(socket);
  EXPECT_EQ(quon::handoff::SendAddress(*socket, "http://example.com/page"),
            quon::handoff::SendResult::kAccepted);
  std::optional<std::string> field;
  quon::testing::WaitUntil("the handed address in the URL field", std::chrono::seconds(10), [&] {
    return (field = quon::testing::gui::FocusedFieldTextOf(pid)) == "http://example.com/page";
  });
  EXPECT_EQ(field, "http://example.com/page");
  Screenshot("07-program-started");
  quon::testing::gui::StopRealProgram(pid);
}

// SIGTERM while the program is still starting (it listens for hand-offs
// before it paints the splash and makes the pages) ends it once its window
// runs, as a session's end would.
TEST(ProgramSmoke, RealBinaryEndsOnSigtermWhileStarting) {
  for (int i = 0; i < 3; ++i) {
    const pid_t pid = quon::testing::gui::StartRealProgram({gPicture.string()});
    ASSERT_GT(pid, 0);
    quon::testing::gui::TerminateAndReap(pid, std::chrono::seconds(10));
  }
}

// A session's end may send SIGTERM, SIGHUP and SIGINT at the same moment,
// and the kernel may hand them to different threads of the program: it ends
// all the same, without a box of its own that nobody is left to answer.
TEST(ProgramSmoke, RealBinaryEndsOnSignalsThatComeTogether) {
  for (int i = 0; i < 5; ++i) {
    const pid_t pid = quon::testing::gui::StartRealProgram({gPicture.string()});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForProcessWindow(pid)) << "the program shows no main window";
    std::vector<std::thread> senders;
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGTERM}) senders.emplace_back([pid, signal] { ::kill(pid, signal); });
    for (std::thread& sender : senders) sender.join();
    int status = 0;
    const bool ended = quon::testing::Within(std::chrono::seconds(10), [&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
    EXPECT_TRUE(ended) << "round " << i << ": the program did not end";
    if (!ended) quon::testing::gui::TerminateAndReap(pid, std::chrono::seconds(1));
  }
}

// The splash shows its picture while the program starts (here: loading a
// large photo), not a black rectangle until the main window appears. Then
// Escape ends it, though loading left no control with the focus.
TEST(ProgramSmoke, RealBinaryPaintsItsSplashAndEndsOnEscape) {
  const std::string binary = std::string(QUON_BINARY_DIR) + "/converter/shell/quonconverter";
  const fs::path photo = gWork / "start.jpg";
  ASSERT_EQ(std::system(("convert -size 6000x4000 gradient:red-blue -quality 90 '" + photo.string() + "'").c_str()), 0);
  std::string program = binary;
  std::string picture = photo.string();
  char* argv[] = {program.data(), picture.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv, environ), 0);
  // The middle of the screen, where the splash is centred, until the main
  // window shows.
  const fs::path middle = gWork / "middle.ppm";
  bool painted = false;
  const auto deadline = std::chrono::steady_clock::now() + quon::testing::Scaled(std::chrono::seconds(20));
  while (!painted && std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(std::system(("import -window root -crop 300x150+490+437 'ppm:" + middle.string() + "' 2>/dev/null").c_str()), 0);
    const bool sheetShown = !Capture("xdotool search --onlyvisible --name '^Quon Converter$' 2>/dev/null").empty();
    const double mean = std::atof(Capture("convert '" + middle.string() + "' -format '%[fx:mean]' info:").c_str());
    if (sheetShown) break;
    painted = mean > 0.2;
  }
  if (painted) Screenshot("00-splash-while-starting");
  EXPECT_TRUE(painted) << "the splash was black until the main window showed";
  const auto window = WaitForProcessWindow(pid);
  EXPECT_TRUE(window) << "the program shows no main window";
  // A real key press on the window, made again while the program may still
  // be handling its start-up events; it must end the program.
  int status = 0;
  pid_t ended = 0;
  const auto reaped = [&] { return (ended = waitpid(pid, &status, WNOHANG)) == pid; };
  if (window) {
    quon::testing::Within(std::chrono::seconds(10), [&] {
      // Looked up anew: the first window of that title may be gone.
      if (const auto shown = quon::testing::gui::MainWindowOf(pid)) {
        std::system(("xdotool windowfocus --sync " + std::to_string(*shown) + " key Escape 2>/dev/null").c_str());
      }
      return quon::testing::Within(std::chrono::milliseconds(500), reaped);
    });
  }
  EXPECT_EQ(ended, pid) << "Escape did not end the program";
  if (ended == pid) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  } else {
    quon::testing::gui::TerminateAndReap(pid);
  }
}

// Without a display the program says so in one line and ends with 1.
TEST(ProgramSmoke, RealBinaryWithoutDisplaySaysSo) {
  const std::string binary = std::string(QUON_BINARY_DIR) + "/converter/shell/quonconverter";
  const fs::path err = gWork / "no-display.txt";
  for (const char* display : {"-u DISPLAY", "DISPLAY=:97"}) {
    const std::string command = "env -u WAYLAND_DISPLAY " + std::string(display) + " '" + binary +
                                "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << display << ": ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 1) << display;
    EXPECT_EQ(ReadAll(err), "quonconverter: cannot open display\n") << display;
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  wxSetAssertHandler(quon::testing::gui::FailOnAssert);
  quon::fs::RememberFileCreationMask();
  gWork = fs::temp_directory_path() / ("quon-gui-" + std::to_string(getpid()));
  fs::remove_all(gWork);
  quon::testing::gui::SetUpProgramEnvironment(gWork);
  gPicture = gWork / "photo.png";
  const std::string make = "convert -size 320x240 gradient:red-blue -fill yellow -draw 'circle 160,120 160,60' '" +
                           gPicture.string() + "'";
  if (std::system(make.c_str()) != 0) return 1;
  const int result = RUN_ALL_TESTS();
  fs::remove_all(gWork);
  return result;
}

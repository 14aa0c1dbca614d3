// The real program under Xvfb with a picture on its command line: the
// "Convert Image" page's Save As refuses, before anything is converted, a
// file that cannot be written, and asks before replacing a database the
// dialog did not ask about.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/msgdlg.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "converter/convert/ui/ImageControlPage.h"
#include "converter/sheet/ConverterSheet.h"
#include "converter/sheet/SheetTexts.h"
#include "converter/sheet/UiDialogs.h"
#include "converter/shell/ConverterApp.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WxGuiTest.h"

namespace fs = std::filesystem;
using namespace quon::sheet;
using namespace quon::testing::gui;
using quon::shell::CConverterApp;

namespace {

// Set once in main before any test runs: the temporary program folder, which also holds the
// picture and the test's databases.
fs::path gWork;
fs::path gPicture;

TEST(ImagePageSaveGui, UnwritableTargetsAndReplacingAreSettledBeforeTheConversion) {
  // An existing database containing "old" gives the second case something to replace, and the last
  // check shows that answering No left it untouched.
  const fs::path existing = gWork / "kept.pdb";
  std::ofstream(existing) << "old";
  // Each case gives the path the file dialog returns (without extension), the answer given to any
  // yes/no box, and every box expected, as "title: text", in order.
  const struct {
    std::string chosen;
    int answer;  // to a question
    std::vector<std::string> boxes;
  } cases[] = {
      {(gWork / "no-such-folder" / "photo").string(), wxNO,
       {std::string(text::kSaveErrorTitle) + ": " + (gWork / "no-such-folder" / "photo.pdb").string() +
        text::kCannotWriteSuffix}},
      {(gWork / "kept").string(), wxNO,
       {std::string(text::kSaveAsTitle) + ": " + existing.string() + text::kReplaceQuestionSuffix}},
  };
  std::vector<std::string> boxes;
  int answer = wxNO;
  // Records every box and answers yes/no boxes with the current case's answer, and any other box
  // with wxOK.
  SetMessageBoxHook([&](const MessageBoxCall& call) {
    boxes.push_back(call.title + ": " + call.text);
    return (call.style & wxYES_NO) ? answer : wxOK;
  });
  bool ran = false;
  // The checks run inside the started program, where the page, the loaded picture and the sheet
  // exist; ran shows the hook was called at all.
  CConverterApp::SetStartupHook([&](CConverterApp& app) {
    ran = true;
    ASSERT_NE(app.ImagePage(), nullptr);
    ASSERT_TRUE(app.ImageEngine()->IsLoaded());
    for (const auto& c : cases) {
      boxes.clear();
      answer = c.answer;
      SetFileDialogHook([&c](const FileDialogCall&) -> std::optional<std::string> { return c.chosen; });
      Click(app.Sheet()->SaveButton());
      EXPECT_EQ(boxes, c.boxes) << c.chosen;
      // Both refusals must happen before a conversion starts, leaving neither the engine nor the
      // controller busy.
      EXPECT_FALSE(app.ImageEngine()->IsRunning()) << c.chosen;
      EXPECT_FALSE(app.Controller()->IsBusy()) << c.chosen;
    }
    // Ending the modal sheet lets the program's loop finish, so RunWxEntry can return.
    if (app.Sheet()->IsModal()) app.Sheet()->EndModal(0);
  });
  wxApp::SetInstance(new CConverterApp({gPicture.string()}));
  EXPECT_EQ(RunWxEntry({gPicture.string()}), 0);
  EXPECT_TRUE(ran);
  // The hooks capture this test's locals by reference, so they are cleared once the program has
  // returned.
  SetMessageBoxHook(nullptr);
  SetFileDialogHook(nullptr);
  CConverterApp::SetStartupHook(nullptr);
  EXPECT_EQ(quon::testing::ReadFileText(existing), "old");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  wxSetAssertHandler(FailOnAssert);
  // The folder object stays alive through RUN_ALL_TESTS, because gWork points into it.
  const quon::testing::TempFolder work;
  gWork = work.path();
  SetUpProgramEnvironment(gWork);
  gPicture = gWork / "photo.png";
  // The picture is made with the convert command; if that fails, no test runs and the process
  // exits with 1.
  if (std::system(("convert -size 64x48 gradient:red-blue '" + gPicture.string() + "'").c_str()) != 0) return 1;
  return RUN_ALL_TESTS();
}

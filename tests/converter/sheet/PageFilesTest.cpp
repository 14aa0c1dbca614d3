// Save As as the image and video pages share it: the name the dialog gives
// becomes a database file, replacing one the dialog did not ask about is
// asked, and a file that cannot be written is refused with a box.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/msgdlg.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "converter/sheet/PageFiles.h"
#include "converter/sheet/PageRules.h"
#include "converter/sheet/SheetTexts.h"
#include "converter/sheet/UiDialogs.h"
#include "tests/support/TempFolder.h"

using namespace quon::sheet;

namespace {

// Stands in for the file dialog and message boxes while it lives: each dialog call is recorded and
// answered with chosen (nullopt acts as Cancel), each box is recorded as "title: text" and
// answered with answer only when it offers Yes and No, else OK.
struct Dialogs {
  std::optional<std::string> chosen;
  int answer = wxNO;
  std::vector<FileDialogCall> dialogs;
  std::vector<std::string> boxes;
  Dialogs() {
    SetFileDialogHook([this](const FileDialogCall& call) {
      dialogs.push_back(call);
      return chosen;
    });
    SetMessageBoxHook([this](const MessageBoxCall& call) {
      boxes.push_back(call.title + ": " + call.text);
      return (call.style & wxYES_NO) ? answer : wxOK;
    });
  }
  // The hooks capture this, so they are removed before the object goes; each loop pass below
  // builds a fresh one.
  ~Dialogs() {
    SetFileDialogHook(nullptr);
    SetMessageBoxHook(nullptr);
  }
};

TEST(PageFiles, SaveAsGivesAWritableDatabaseFile) {
  quon::testing::TempFolder folder;
  const std::string dir = folder.path().string() + "/";
  // An existing kept.pdb, so choosing "kept" lands on a file the dialog never saw and must be
  // asked about.
  quon::testing::WriteFileBytes(folder / "kept.pdb", {1});
  // A folder with a database name, which a save must refuse.
  std::filesystem::create_directory(folder / "taken.pdb");
  const std::string replace = std::string(text::kSaveAsTitle) + ": " + dir + "kept.pdb" + text::kReplaceQuestionSuffix;
  const auto cannot = [](const std::string& path) {
    return std::string(text::kSaveErrorTitle) + ": " + path + text::kCannotWriteSuffix;
  };
  const struct {
    std::optional<std::string> chosen;
    int answer;
    std::optional<std::string> saved;  // the file given back
    std::vector<std::string> boxes;
  } cases[] = {
      {std::nullopt, wxYES, std::nullopt, {}},
      {dir + "new", wxYES, dir + "new.pdb", {}},
      {dir + "new.PDB", wxYES, dir + "new.PDB", {}},
      {dir + "kept", wxNO, std::nullopt, {replace}},
      {dir + "kept", wxYES, dir + "kept.pdb", {replace}},
      {dir + "kept.pdb", wxNO, dir + "kept.pdb", {}},  // the dialog itself asked
      {dir + "missing/new", wxYES, std::nullopt, {cannot(dir + "missing/new.pdb")}},
      {dir + "taken.pdb", wxYES, std::nullopt, {cannot(dir + "taken.pdb")}},  // a folder
  };
  for (const auto& c : cases) {
    Dialogs dialogs;
    dialogs.chosen = c.chosen;
    dialogs.answer = c.answer;
    // The slash in the title becomes an underscore in the default name checked below.
    const auto saved = AskFileToSave(dir, "my/photo", nullptr);
    // Only the path of the result is compared; no result covers both Cancel and a refusal.
    EXPECT_EQ(saved ? std::optional<std::string>(saved->path) : std::nullopt, c.saved) << c.chosen.value_or("-");
    EXPECT_EQ(dialogs.boxes, c.boxes) << c.chosen.value_or("-");
    // One dialog per case, even when the replace question is answered No: the dialog is not shown
    // again.
    ASSERT_EQ(dialogs.dialogs.size(), 1u);
    EXPECT_TRUE(dialogs.dialogs[0].save);
    EXPECT_EQ(dialogs.dialogs[0].message, text::kSaveAsTitle);
    EXPECT_EQ(dialogs.dialogs[0].defaultFolder, dir);
    EXPECT_EQ(dialogs.dialogs[0].defaultName, "my_photo.pdb");
    EXPECT_EQ(dialogs.dialogs[0].filter, kSaveFileFilter);
  }
}

// A new file in an existing folder and an existing plain file pass; a folder, a missing parent and
// a parent that is a file do not.
TEST(PageFiles, PlacesThatCannotBeWrittenAreRefused) {
  quon::testing::TempFolder folder;
  quon::testing::WriteFileBytes(folder / "plain.pdb", {1});
  std::filesystem::create_directories(folder / "folder.pdb");
  EXPECT_TRUE(TargetWritable((folder / "new.pdb").string()));
  EXPECT_TRUE(TargetWritable((folder / "plain.pdb").string()));
  EXPECT_FALSE(TargetWritable((folder / "folder.pdb").string()));
  EXPECT_FALSE(TargetWritable((folder / "missing" / "new.pdb").string()));
  EXPECT_FALSE(TargetWritable((folder / "plain.pdb" / "new.pdb").string()));
  if (::geteuid() == 0) return;  // root writes through modes: the rest is for users
  ::chmod((folder / "plain.pdb").c_str(), 0444);
  // Made read-only, the existing file is refused.
  EXPECT_FALSE(TargetWritable((folder / "plain.pdb").string()));
  ::chmod(folder.path().c_str(), 0555);
  // In a folder made read-only a new file is refused; the mode is put back after so the folder can
  // be removed.
  EXPECT_FALSE(TargetWritable((folder / "new.pdb").string()));
  ::chmod(folder.path().c_str(), 0755);
}

TEST(PageFiles, OpenSplitsTheChosenFile) {
  Dialogs dialogs;
  dialogs.chosen = "/p/a.b/photo.JPG";
  // The filter reaches the dialog unchanged; the chosen path is split with the folder keeping its
  // slash, the dot in a folder name ignored and the extension's case kept.
  const auto parts = AskFileToOpen("Pictures|*.jpg", nullptr);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->folder, "/p/a.b/");
  EXPECT_EQ(parts->name, "photo");
  EXPECT_EQ(parts->extension, ".JPG");
  ASSERT_EQ(dialogs.dialogs.size(), 1u);
  EXPECT_FALSE(dialogs.dialogs[0].save);
  EXPECT_EQ(dialogs.dialogs[0].message, text::kOpenDialogTitle);
  EXPECT_EQ(dialogs.dialogs[0].filter, "Pictures|*.jpg");
  // With no choice the dialog counts as cancelled and nothing is returned.
  dialogs.chosen.reset();
  EXPECT_FALSE(AskFileToOpen("", nullptr));
}

}  // namespace

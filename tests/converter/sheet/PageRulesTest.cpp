/*
 * Checks two page rules as plain functions: RestoreAutoInstall turns a saved user name and the
 * machine's users into the list selection and the Auto Install check, and the name helpers turn
 * file names into titles and save names.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "converter/sheet/PageRules.h"

using namespace quon::sheet;

namespace {

// Each case: the saved choice, the users on the machine, and what the page
// shows (unset: not part of the case).
struct RestoreCase {
  const char* what;
  std::optional<std::string> savedUser;
  std::vector<std::string> users;
  bool layerAvailable;
  std::optional<int> selection;
  bool autoInstall;
  std::optional<bool> autoInstallEnabled;
};

TEST(AutoInstall, RestoringTheSavedUser) {
  const std::vector<std::string> users = {"Ann", std::string(40, 'L'), "Bob"};
  // The saved name matches regardless of case ("bob" finds "Bob" at 2) and in full at 40
  // characters; a name no longer listed selects the first user but turns Auto Install off, and
  // with no users and no layer the check is disabled.
  const RestoreCase cases[] = {
      {"a name in another case", "bob", users, true, 2, true, std::nullopt},
      {"a long name", std::string(40, 'L'), users, true, 1, true, std::nullopt},
      {"a user no longer there", "Gone", users, true, 0, false, std::nullopt},
      {"no saved user", std::nullopt, users, true, std::nullopt, false, std::nullopt},
      {"no users and no layer", "Ann", {}, false, std::nullopt, false, false},
  };
  for (const RestoreCase& c : cases) {
    const RestoredUser r = RestoreAutoInstall(true, c.savedUser, c.users, c.layerAvailable);
    if (c.selection) {
      EXPECT_EQ(r.selection, *c.selection) << c.what;
    }
    EXPECT_EQ(r.autoInstall, c.autoInstall) << c.what;
    if (c.autoInstallEnabled) {
      EXPECT_EQ(r.autoInstallEnabled, *c.autoInstallEnabled) << c.what;
    }
  }
}

struct NameCase {
  const char* rule;
  std::function<std::string(const std::string&)> apply;
  std::string in;
  std::string out;
};

TEST(Names, TitlesAndSaveNames) {
  const auto title = [](const std::string& s) { return TitleFromFileName(s); };
  // Titles drop the folder and only the last extension; save names turn a slash into an underscore
  // and add .pdb, which is added only when the file name lacks it in any case, a dot in a folder
  // not counting.
  const NameCase cases[] = {
      {"title", title, "photo.jpg", "photo"},
      {"title", title, "photo", "photo"},
      {"title", title, "a.tar.gz", "a.tar"},
      {"title", title, "/d/x.JPG", "x"},
      {"save name", DefaultSaveName, "a/b", "a_b.pdb"},
      {"extension", WithPdbExtension, "/t/out", "/t/out.pdb"},
      {"extension", WithPdbExtension, "/t/out.PDB", "/t/out.PDB"},
      {"extension", WithPdbExtension, "/t.pdb/out", "/t.pdb/out.pdb"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(c.apply(c.in), c.out) << c.rule << " of " << c.in;
}

}  // namespace

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/sheet/PageRules.h"

using namespace quon::sheet;

namespace {

TEST(AutoInstall, RestoringTheSavedUser) {
  const std::vector<std::string> users = {"Ann", std::string(40, 'L'), "Bob"};
  auto r = RestoreAutoInstall(true, "bob", users, true);
  EXPECT_EQ(r.selection, 2);
  EXPECT_TRUE(r.autoInstall);
  r = RestoreAutoInstall(true, std::string(40, 'L'), users, true);
  EXPECT_EQ(r.selection, 1);
  EXPECT_TRUE(r.autoInstall);
  r = RestoreAutoInstall(true, "Gone", users, true);
  EXPECT_EQ(r.selection, 0);
  EXPECT_FALSE(r.autoInstall);
  r = RestoreAutoInstall(true, std::nullopt, users, true);
  EXPECT_FALSE(r.autoInstall);
  r = RestoreAutoInstall(true, "Ann", {}, false);
  EXPECT_FALSE(r.autoInstall);
  EXPECT_FALSE(r.autoInstallEnabled);
}

TEST(Names, TitlesAndSaveNames) {
  EXPECT_EQ(TitleFromFileName("photo.jpg"), "photo");
  EXPECT_EQ(TitleFromFileName("photo"), "photo");
  EXPECT_EQ(TitleFromFileName("a.tar.gz"), "a.tar");
  EXPECT_EQ(TitleFromFileName("/d/x.JPG"), "x");
  EXPECT_EQ(DefaultSaveName("a/b"), "a_b.pdb");
  EXPECT_EQ(WithPdbExtension("/t/out"), "/t/out.pdb");
  EXPECT_EQ(WithPdbExtension("/t/out.PDB"), "/t/out.PDB");
  EXPECT_EQ(WithPdbExtension("/t.pdb/out"), "/t.pdb/out.pdb");
}

}  // namespace

// The Sync Manager's folder backend: <user folder>/handheld/<name>.pdb.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/pdb/FolderSyncManager.h"
#include "tests/support/KilledWrite.h"
#include "tests/support/PalmPdbDump.h"
#include "tests/support/TempFolder.h"

namespace quon::hotsync {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kHypH = 0x48797048;  // "HypH"
constexpr std::uint32_t kView = 0x56696577;  // "View"

std::string Dump(const std::filesystem::path& file) { return testing::PalmPdbDump(file); }

// user_ is declared before sync_, so the temporary folder exists before the manager is built on
// its path; each test gets a fresh pair.
class FolderSyncManagerTest : public ::testing::Test {
 protected:
  testing::TempFolder user_;
  FolderSyncManager sync_{user_.path()};
};

TEST_F(FolderSyncManagerTest, ClosedDatabaseIsAPalmDatabaseFile) {
  std::uint8_t handle = 0;
  // The name already ends in ".pdb", yet another ".pdb" is appended, as the file checked below
  // shows.
  ASSERT_EQ(sync_.CreateDatabase(kView, kHypH, "hypt1.pdb", handle), kSyncOk);
  ASSERT_EQ(sync_.WriteAppInfoBlock(handle, Bytes{0xD0, 0xC0}), kSyncOk);
  ASSERT_EQ(sync_.WriteRecord(handle, Bytes{1, 2, 3}), kSyncOk);
  // An empty write still makes a record of its own, so three records are listed below.
  ASSERT_EQ(sync_.WriteRecord(handle, Bytes{}), kSyncOk);
  ASSERT_EQ(sync_.WriteRecord(handle, Bytes{4}), kSyncOk);
  // Nothing shows before the database is closed.
  EXPECT_FALSE(std::filesystem::exists(user_ / "handheld" / "hypt1.pdb.pdb"));
  // Only the close puts the file in the handheld folder, and the listing below shows no other file
  // beside it.
  ASSERT_EQ(sync_.CloseDatabase(handle), kSyncOk);

  const auto file = user_.path() / "handheld" / "hypt1.pdb.pdb";
  EXPECT_EQ(sync_.FileFor("hypt1.pdb"), file);
  EXPECT_EQ(testing::ListFolder(user_ / "handheld"), (std::set<std::string>{"hypt1.pdb.pdb"}));
  EXPECT_EQ(Dump(file),
            "name 68797074312e706462\n"
            "type HypH\ncreator View\nattributes 0000\n"
            "appinfo d0c0\n"
            "records 3\n"
            "record 0 3 00 000001 55bc801d\n"  // crc32 of the bytes
            "record 1 0 00 000002 00000000\n"
            "record 2 1 00 000003 d56f2b94\n");
}

TEST_F(FolderSyncManagerTest, AKilledCloseLeavesNothingAfterTheNextClose) {
  // After the helper has run these create, write and close steps, the folder must hold just the
  // finished database, with no partial or extra file.
  testing::ExpectKilledWritesLeaveNothing(user_.path(), [this] {
    std::uint8_t handle = 0;
    ASSERT_EQ(sync_.CreateDatabase(kView, kHypH, "hypt1.pdb", handle), kSyncOk);
    ASSERT_EQ(sync_.WriteRecord(handle, Bytes(3000, 7)), kSyncOk);
    ASSERT_EQ(sync_.CloseDatabase(handle), kSyncOk);
  });
  EXPECT_EQ(testing::ListFolder(user_ / "handheld"), (std::set<std::string>{"hypt1.pdb.pdb"}));
}

TEST_F(FolderSyncManagerTest, NamesNeverLeaveTheHandheldFolder) {
  struct Case {
    std::string name;
    std::string file;
  };
  // Slashes, control bytes and the delete byte become underscores. Dots are kept but cannot climb
  // out once the slashes are gone. An empty name becomes "_", and an embedded NUL ends the name.
  const Case cases[] = {
      {"../../escape", ".._.._escape.pdb"},
      {"a/b", "a_b.pdb"},
      {"..", "...pdb"},
      {"", "_.pdb"},
      {std::string("tab\there\x7F"), "tab_here_.pdb"},
      {"caf\xE9", "caf\xC3\xA9.pdb"},  // Windows-1252 shown as UTF-8
      {std::string("cut\0after", 9), "cut.pdb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sync_.FileFor(c.name), user_.path() / "handheld" / c.file) << c.name;
    std::uint8_t handle = 0;
    ASSERT_EQ(sync_.CreateDatabase(kView, kHypH, c.name, handle), kSyncOk);
    ASSERT_EQ(sync_.CloseDatabase(handle), kSyncOk);
    // The file FileFor names is the one CloseDatabase wrote.
    EXPECT_TRUE(std::filesystem::is_regular_file(user_.path() / "handheld" / c.file)) << c.name;
  }
  // Nothing was created beside the handheld folder.
  EXPECT_EQ(testing::ListFolder(user_.path()), (std::set<std::string>{"handheld"}));
}

TEST_F(FolderSyncManagerTest, HandlesAreSeparateAndEndAtClose) {
  std::uint8_t a = 0, b = 0;
  ASSERT_EQ(sync_.CreateDatabase(kView, kHypH, "first", a), kSyncOk);
  ASSERT_EQ(sync_.CreateDatabase(kView, kHypH, "second", b), kSyncOk);
  // Two open databases get different handles, and writes made in crossed order still reach the
  // right one.
  EXPECT_NE(a, b);
  ASSERT_EQ(sync_.WriteRecord(b, Bytes{2}), kSyncOk);
  ASSERT_EQ(sync_.WriteRecord(a, Bytes{1}), kSyncOk);
  ASSERT_EQ(sync_.CloseDatabase(a), kSyncOk);
  // Once closed, a handle is refused by every call, just like a handle that was never given out.
  EXPECT_EQ(sync_.WriteRecord(a, Bytes{1}), kSyncBadHandle);
  EXPECT_EQ(sync_.WriteAppInfoBlock(a, Bytes{1}), kSyncBadHandle);
  EXPECT_EQ(sync_.CloseDatabase(a), kSyncBadHandle);
  EXPECT_EQ(sync_.CloseDatabase(200), kSyncBadHandle);
  ASSERT_EQ(sync_.CloseDatabase(b), kSyncOk);
  // The file for "second" ends with its own record byte 2, so a's write did not go there.
  EXPECT_EQ(testing::ReadFileBytes(sync_.FileFor("second")).back(), 2);
}

TEST_F(FolderSyncManagerTest, ReplacesAnOlderCopy) {
  // Creating and closing the same name a second time replaces the first file rather than adding
  // another.
  for (std::uint8_t value : {1, 2}) {
    std::uint8_t handle = 0;
    ASSERT_EQ(sync_.CreateDatabase(kView, kHypH, "again", handle), kSyncOk);
    ASSERT_EQ(sync_.WriteRecord(handle, Bytes{value}), kSyncOk);
    ASSERT_EQ(sync_.CloseDatabase(handle), kSyncOk);
  }
  EXPECT_EQ(testing::ReadFileBytes(sync_.FileFor("again")).back(), 2);
  EXPECT_EQ(testing::ListFolder(user_ / "handheld").size(), 1u);
}

TEST_F(FolderSyncManagerTest, UnusableUserFolder) {
  // The user folder path names a regular file, so no handheld folder can be made under it and the
  // create already fails.
  testing::WriteFileBytes(user_ / "file", {1});
  FolderSyncManager broken(user_ / "file");
  std::uint8_t handle = 0;
  EXPECT_EQ(broken.CreateDatabase(kView, kHypH, "x", handle), kSyncWriteFailed);

  // The folder goes away while a database is open: the close reports it.
  FolderSyncManager vanishing(user_ / "gone");
  // Creating succeeds while the folder exists; since nothing is written before the close, the
  // failure shows only there.
  ASSERT_EQ(vanishing.CreateDatabase(kView, kHypH, "x", handle), kSyncOk);
  std::filesystem::remove_all(user_ / "gone");
  EXPECT_EQ(vanishing.CloseDatabase(handle), kSyncWriteFailed);
}

}  // namespace
}  // namespace quon::hotsync

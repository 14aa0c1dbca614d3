/*
 * Tests a store that keeps numbers and strings by name in a settings file. Writes are held in
 * memory until Flush saves them, a store built later on the same path reads what was saved, and a
 * store dropped without Flush leaves no file. Each fixture test works in its own folder under the
 * system temp directory, which is emptied before the test and removed after it. The last test
 * checks how the default file path is built from XDG_CONFIG_HOME and HOME.
 */
#include "platform/settings/SettingsStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/KilledWrite.h"

namespace fs = std::filesystem;
using quon::SettingsStore;

namespace {

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test binaries that run at the same time out of each other's folders,
    // and remove_all clears whatever an earlier crashed run left.
    dir_ = fs::temp_directory_path() / ("quon-settings-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Reading missing values and flushing with nothing written must succeed without creating the file
// or even its parent folder.
TEST_F(SettingsStoreTest, ReadingCreatesNothing) {
  const fs::path file = dir_ / "sub" / "settings.ini";
  {
    SettingsStore store(file);
    EXPECT_FALSE(store.ReadDword(quon::kSettingImageControls));
    EXPECT_FALSE(store.ReadString(quon::kSettingImageAutoInstallUser));
    EXPECT_TRUE(store.Flush());
  }
  EXPECT_FALSE(fs::exists(dir_ / "sub"));
}

TEST_F(SettingsStoreTest, ValuesRoundTripUnderTheirNames) {
  const fs::path file = dir_ / "quonconverter" / "settings.ini";
  {
    SettingsStore store(file);
    store.WriteDword(quon::kSettingImageControls, 0x2A);
    // The largest 32-bit value must come back unchanged, with no sign or width loss.
    store.WriteDword("Big", 0xFFFFFFFFu);
    store.WriteString(quon::kSettingImageAutoInstallUser, "Zoë Smith");
    // A stored empty string reads back as "", not as a missing value.
    store.WriteString("Empty", "");
    ASSERT_TRUE(store.Flush());
  }
  SettingsStore again(file);
  EXPECT_EQ(again.ReadDword(quon::kSettingImageControls), 0x2Au);
  EXPECT_EQ(again.ReadDword("Big"), 0xFFFFFFFFu);
  EXPECT_EQ(again.ReadString(quon::kSettingImageAutoInstallUser), "Zoë Smith");
  EXPECT_EQ(again.ReadString("Empty"), "");
  // A name that holds text which is not a number gives no number, rather than 0.
  EXPECT_FALSE(again.ReadDword(quon::kSettingImageAutoInstallUser));  // not a number
  // Only the settings file is left: the save went through a renamed temp file.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

// The helper runs the write here, then in forked children killed at fsync and at rename, with a
// normal write here after each kill. The folder must then look the same as after the first write.
TEST_F(SettingsStoreTest, AKilledSaveLeavesNothingAfterTheNextSave) {
  const fs::path file = dir_ / "settings.ini";
  std::uint32_t round = 0;
  quon::testing::ExpectKilledWritesLeaveNothing(dir_, [&] {
    SettingsStore store(file);
    store.WriteDword(quon::kSettingImageControls, ++round);
    ASSERT_TRUE(store.Flush());
  });
  // Only the writes run in this process raise round, because each forked child changes its own
  // copy. So the file holds the value from the last write made here.
  EXPECT_EQ(SettingsStore(file).ReadDword(quon::kSettingImageControls), round);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(SettingsStoreTest, SettingsFileIsPrivateWhateverTheUmask) {
  const fs::path file = dir_ / "settings.ini";
  // A umask of 0 would leave a new file readable by everyone, so getting 0600 shows that the store
  // sets the mode itself.
  const mode_t old = ::umask(0);
  SettingsStore store(file);
  store.WriteDword("X", 1);
  // The result is kept so that the umask is restored before any assertion can leave the test.
  const bool flushed = store.Flush();
  ::umask(old);
  ASSERT_TRUE(flushed);
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SettingsStoreTest, UnflushedChangesAreDropped) {
  const fs::path file = dir_ / "settings.ini";
  { SettingsStore(file).WriteDword("X", 1); }
  EXPECT_FALSE(fs::exists(file));
}

// A good save of 7 is made first. Then a store whose path has a regular file as its parent cannot
// save: Flush returns false and the first file still reads 7.
TEST_F(SettingsStoreTest, FailedSaveKeepsTheOldFile) {
  const fs::path file = dir_ / "settings.ini";
  {
    SettingsStore store(file);
    store.WriteDword("X", 7);
    ASSERT_TRUE(store.Flush());
  }
  // A folder named like the temp file's parent cannot be created: put a regular
  // file where the folder should be.
  const fs::path blocked = dir_ / "file" / "settings.ini";
  std::ofstream(dir_ / "file") << "x";
  SettingsStore store(blocked);
  store.WriteDword("X", 8);
  EXPECT_FALSE(store.Flush());
  EXPECT_EQ(SettingsStore(file).ReadDword("X"), 7u);
}

// An absolute XDG_CONFIG_HOME is used as given. A relative or empty one falls back to
// HOME/.config. Both forms end in quonconverter/settings.ini.
TEST(SettingsPath, FollowsXdgConfigHome) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", "/tmp/xdgtest", 1);
  EXPECT_EQ(quon::DefaultSettingsFile(), fs::path("/tmp/xdgtest/quonconverter/settings.ini"));
  setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(quon::DefaultSettingsFile(), fs::path("/home/u/.config/quonconverter/settings.ini"));
  setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(quon::DefaultSettingsFile(), fs::path("/home/u/.config/quonconverter/settings.ini"));
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace

/*
 * Exercises InstallAide, which reads a tab-separated users file (id, name, folder) under a HotSync
 * root and queues copies of files into <root>/<folder>/install, together with AddHotSyncUser,
 * HotSyncRoot and the error texts. Each test gets its own root in the temp directory, writes the
 * users file or adds users through AddHotSyncUser, then installs and checks the queued copy and
 * that the .tmp staging folder ends empty. The aide is built before the users file exists in the
 * first test and still sees later rewrites, so the file is read again on each call. Several tests
 * inject failures (a short or failing write, kills at fsync, link or rename) and check that no
 * partial copy or temporary survives.
 */
#include "platform/hotsync/InstallAide.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/hotsync/HotSyncFolder.h"
#include "platform/hotsync/UsersFile.h"
#include "tests/support/KilledWrite.h"

namespace fs = std::filesystem;
namespace hs = quon::hotsync;

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, so a
// missing queued copy compares unequal to the source.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives every test a fresh root holding a source file, and removes the root afterwards.
class InstallAideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent test processes and different tests from sharing
    // a folder.
    root_ = fs::temp_directory_path() /
            ("quon-hotsync-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a crashed earlier run with the same pid and test name may have left.
    fs::remove_all(root_);
    fs::create_directories(root_);
    source_ = root_ / "Photo.pdb";
    // 100000 'x' plus "end" makes 100003 bytes, the size checked later, and enough that a write
    // limited to 100 bytes needs many calls.
    std::ofstream(source_, std::ios::binary) << std::string(100000, 'x') << "end";
  }
  void TearDown() override { fs::remove_all(root_); }
  // Overwrites the users file; binary mode keeps a "\r\n" line end exactly as given.
  void WriteUsers(const std::string& text) { std::ofstream(root_ / "users", std::ios::binary) << text; }
  fs::path root_;
  fs::path source_;
};

// Each failure is reached by fixing the previous one, so the checks run in a fixed order: no users
// file, no valid users, a bad name, an unknown user, then a failed copy.
TEST_F(InstallAideTest, ErrorCodesInTheirOrder) {
  hs::InstallAide aide(root_);
  EXPECT_EQ(aide.InstallFile("Ann", source_), hs::kInstallNoUsersFile);
  // A file holding only a comment and a blank line counts as having no users.
  WriteUsers("# nobody yet\n\n");
  EXPECT_EQ(aide.InstallFile("Ann", source_), hs::kInstallNoUsers);
  WriteUsers("7\tAnn\tann\n");
  EXPECT_EQ(aide.InstallFile("", source_), hs::kInstallBadUserName);
  // 41 characters is already over the name limit.
  EXPECT_EQ(aide.InstallFile(std::string(41, 'a'), source_), hs::kInstallBadUserName);
  EXPECT_EQ(aide.InstallFile("Bob", source_), hs::kInstallUserNotFound);
  EXPECT_EQ(aide.InstallFile("ann", source_), hs::kInstallUserNotFound);  // bytes, not case
  // The user is found here, so only the source decides: a missing file and a folder both fail the
  // copy.
  EXPECT_EQ(aide.InstallFile("Ann", root_ / "missing.pdb"), hs::kInstallCopyFailed);
  EXPECT_EQ(aide.InstallFile("Ann", root_), hs::kInstallCopyFailed);  // a folder
}

TEST_F(InstallAideTest, QueuesAnIdenticalCopyOnceOnly) {
  // The trailing "\r" is not kept in the folder name, since the copy lands in "ann".
  WriteUsers("7\tAnn\tann\r\n");
  hs::InstallAide aide(root_);
  ASSERT_EQ(aide.InstallFile("Ann", source_), 0);
  // The folder column "ann", not the user name "Ann", names the user's directory.
  const fs::path queued = root_ / "ann" / "install" / "Photo.pdb";
  EXPECT_EQ(ReadAll(queued), ReadAll(source_));

  // Shrinks the source to "changed"; the second install must refuse rather than overwrite, and the
  // unchanged size of 100003 proves the first copy is intact.
  std::ofstream(source_, std::ios::binary) << "changed";
  EXPECT_EQ(aide.InstallFile("Ann", source_), hs::kInstallFileExists);
  EXPECT_EQ(ReadAll(queued).size(), 100003u);  // first copy intact
  // Even a refused install empties the staging folder.
  EXPECT_TRUE(fs::is_empty(root_ / ".tmp"));
}

TEST_F(InstallAideTest, FailedWriteLeavesNothingBehind) {
  WriteUsers("7\tAnn\tann\n");
  hs::InstallAide aide(root_);
  int calls = 0;
  // The first call writes at most 100 bytes and every later call fails with ENOSPC, so InstallFile
  // must keep writing after a short write and then hit the failure partway through.
  aide.SetWriteCallForTesting([&calls](int fd, const void* data, size_t size) -> ssize_t {
    if (++calls > 1) {
      errno = ENOSPC;
      return -1;
    }
    return ::write(fd, data, size < 100 ? size : 100);
  });
  EXPECT_EQ(aide.InstallFile("Ann", source_), hs::kInstallCopyFailed);
  // The install folder exists but the partial copy was removed.
  EXPECT_TRUE(fs::is_empty(root_ / "ann" / "install"));
  EXPECT_TRUE(fs::is_empty(root_ / ".tmp"));
}

// Only two lines survive: each rejected line breaks one rule, and for a repeated id or name the
// first line wins. Ids run from 1 up to 4294967295, and a folder must be one non-hidden path
// component.
TEST_F(InstallAideTest, LookupsFollowTheUsersFile) {
  WriteUsers(
      "# comment\n"
      "1\tAnn\tann\n"
      "2\tBad/Folder\t../x\n"     // traversal
      "3\tSub\ta/b\n"             // not one component
      "4\tHidden\t.tmp\n"         // hidden
      "1\tDuplicateId\tdup\n"     // id repeats
      "5\tAnn\tann2\n"            // name repeats
      "0\tZero\tzero\n"           // id out of range
      "4294967295\tMax Id\tmax\n"
      "9\tNo\ttabs\there\n"       // folder with a tab
      "garbage\n");
  hs::InstallAide aide(root_);
  // Users are indexed from 0 in file order.
  ASSERT_EQ(aide.GetUserCount(), 2);
  EXPECT_EQ(aide.GetUserName(0), "Ann");
  EXPECT_EQ(aide.GetUserName(1), "Max Id");
  // An index past the end or below zero gives no name.
  EXPECT_FALSE(aide.GetUserName(2));
  EXPECT_FALSE(aide.GetUserName(-1));
  EXPECT_EQ(aide.GetUserIDFromName("Max Id"), 4294967295u);
  EXPECT_EQ(aide.GetUserNameFromID(1), "Ann");
  // Id 3 belonged to a rejected line, so it is unknown.
  EXPECT_FALSE(aide.GetUserNameFromID(3));
  EXPECT_EQ(aide.GetUserDirectory("Ann"), root_ / "ann");
  // A rejected user has no directory either.
  EXPECT_FALSE(aide.GetUserDirectory("Sub"));
}

// Eight threads install eight different files for one user at once; all must succeed and leave
// exactly eight queued files, so concurrent installs do not collide in staging.
TEST_F(InstallAideTest, ParallelInstallsAllSucceed) {
  WriteUsers("7\tAnn\tann\n");
  hs::InstallAide aide(root_);
  std::vector<fs::path> files;
  for (int i = 0; i < 8; ++i) {
    // Files f0.pdb to f7.pdb, each holding its own digit.
    files.push_back(root_ / std::string("f").append(std::to_string(i)).append(".pdb"));
    std::ofstream(files.back()) << i;
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (const auto& f : files) {
    // f is copied into the lambda, since the loop variable is gone once the threads run; the
    // comparison adds 1 per failure.
    threads.emplace_back([&, f] { failures += aide.InstallFile("Ann", f) != 0; });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "ann" / "install"), fs::directory_iterator()), 8);
}

// A root that does not exist yet is not available until a user is added, which creates the users
// file and the user's install folder.
TEST_F(InstallAideTest, AddedUsersListAndMakeTheLayerAvailable) {
  const fs::path fresh = root_ / "new-root";
  EXPECT_FALSE(hs::HotSyncAvailable(fresh));
  std::string error;
  const auto ann = hs::AddHotSyncUser(fresh, "Ann Smith", &error);
  ASSERT_TRUE(ann) << error;
  const auto dot = hs::AddHotSyncUser(fresh, ".ann/../Smith", &error);
  ASSERT_TRUE(dot) << error;
  // A repeated name and an empty name are both refused.
  EXPECT_FALSE(hs::AddHotSyncUser(fresh, "Ann Smith", &error));
  EXPECT_FALSE(hs::AddHotSyncUser(fresh, "", &error));
  // Spaces, '/' and a leading '.' become '_' ("Ann Smith" gives "Ann_Smith", ".ann/../Smith" gives
  // "_ann_.._Smith"), and a folder already taken gets "_2".
  const auto clash = hs::AddHotSyncUser(fresh, "Ann_Smith", &error);  // same folder name
  ASSERT_TRUE(clash) << error;

  EXPECT_TRUE(hs::HotSyncAvailable(fresh));
  hs::InstallAide aide(fresh);
  // The refused adds wrote nothing, so three users remain.
  ASSERT_EQ(aide.GetUserCount(), 3);
  EXPECT_EQ(ann->folder, "Ann_Smith");
  EXPECT_EQ(dot->folder, "_ann_.._Smith");
  EXPECT_EQ(clash->folder, "Ann_Smith_2");
  // Ids start above 0, which the users file treats as out of range.
  EXPECT_NE(ann->id, 0u);
  EXPECT_EQ(aide.GetUserIDFromName("Ann Smith"), ann->id);
  EXPECT_TRUE(fs::is_directory(fresh / "Ann_Smith" / "install"));
  // A separate aide on the new root can install for an added user at once.
  EXPECT_EQ(aide.InstallFile("Ann Smith", source_), 0);
}

TEST_F(InstallAideTest, UsersFileIsReadableByEveryoneWhateverTheUmask) {
  // With umask 077 a newly created file would be owner-only; the umask is restored before any
  // assertion can end the test.
  const mode_t old = ::umask(077);
  std::string error;
  const bool added = hs::AddHotSyncUser(root_, "Ann", &error).has_value();
  ::umask(old);
  ASSERT_TRUE(added) << error;
  // The users file ends up 0644 whatever the umask, so AddHotSyncUser must set its mode itself.
  EXPECT_EQ(fs::status(hs::UsersFilePath(root_)).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(InstallAideTest, AKilledInstallLeavesNothingAfterTheNextInstall) {
  WriteUsers("7\tAnn\tann\n");
  hs::InstallAide aide(root_);
  const fs::path queued = root_ / "ann" / "install" / "Photo.pdb";
  // linkat and renameat2 are the calls that give a staged file its final name.
  const quon::testing::KillPoint atNaming{"naming", {SYS_linkat, SYS_renameat2}};
  quon::testing::ExpectKilledWritesLeaveNothing(
      root_,
      [&] {
        // Removes the last copy so each rerun is a fresh install rather than a kInstallFileExists
        // refusal.
        fs::remove(queued);  // the same install each time
        ASSERT_EQ(aide.InstallFile("Ann", source_), 0);
      },
      {quon::testing::kAtSync, atNaming});
  // After all kill points the final install left a whole copy and an empty staging folder.
  EXPECT_EQ(ReadAll(queued), ReadAll(source_));
  EXPECT_TRUE(fs::is_empty(root_ / ".tmp"));
}

// The repro: `quon-hotsync add Bob` killed at its fsync (as by
// strace's fault injection), then `quon-hotsync add Carol`.
TEST_F(InstallAideTest, AddingAUserAfterAKilledAddLeavesNoTemporary) {
  // The tool runs as its own process so that a kill can stop it in the middle of an add.
  const std::string tool = QUON_BINARY_DIR "/platform/hotsync/quon-hotsync";
  ::setenv("QUON_HOTSYNC_ROOT", root_.c_str(), 1);
  int round = 0;
  // round counts across both loops, so the names are Bob1, Bob2, then Dave3, Dave4, and the later
  // adds Carol1, Carol2, Eve3, Eve4.
  for (const auto& point : {quon::testing::kAtSync, quon::testing::kAtRename}) {
    SCOPED_TRACE(point.name);
    const std::string killed = "Bob" + std::to_string(++round);
    const int status = quon::testing::RunKilledAt(point, [&] {
      ::execl(tool.c_str(), tool.c_str(), "add", killed.c_str(), static_cast<char*>(nullptr));
    });
    // The status must show the kill came from the filter, not a normal exit.
    EXPECT_TRUE(quon::testing::KilledByTheFilter(status)) << status;
    const std::string added = "Carol" + std::to_string(round);
    // The add after a killed one must succeed and clear any ".users.tmp" left behind.
    EXPECT_EQ(std::system((tool + " add " + added + " >/dev/null").c_str()), 0);
    for (const auto& entry : fs::directory_iterator(root_)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".users.tmp")) << entry.path();
    }
  }
  // In-process, with the named temporaries of file systems without unnamed ones.
  const quon::testing::ScopedNamedTemporaries named;
  for (const auto& point : {quon::testing::kAtSync, quon::testing::kAtRename}) {
    SCOPED_TRACE(point.name);
    const std::string killed = "Dave" + std::to_string(++round);
    // The same kills inside this process; with a null error pointer a failure reports nothing.
    const int status = quon::testing::RunKilledAt(point, [&] { hs::AddHotSyncUser(root_, killed, nullptr); });
    EXPECT_TRUE(quon::testing::KilledByTheFilter(status)) << status;
    std::string error;
    ASSERT_TRUE(hs::AddHotSyncUser(root_, "Eve" + std::to_string(round), &error)) << error;
    for (const auto& entry : fs::directory_iterator(root_)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".users.tmp")) << entry.path();
    }
  }
  ::unsetenv("QUON_HOTSYNC_ROOT");
  // The killed adds added nobody: only the four later users appear, in order.
  hs::InstallAide aide(root_);
  std::vector<std::string> names;
  // Every index below the count has a name, so the dereference holds.
  for (int i = 0; i < aide.GetUserCount(); ++i) names.push_back(*aide.GetUserName(i));
  EXPECT_EQ(names, (std::vector<std::string>{"Carol1", "Carol2", "Eve3", "Eve4"}));
}

TEST(InstallAideText, EveryCodeHasItsReason) {
  // Each code's number has its own text; a number with no text, such as -1, gets the generic
  // message.
  EXPECT_EQ(hs::InstallAideErrorText(-500), "There are no existing HotSync users.");
  EXPECT_EQ(hs::InstallAideErrorText(-503), "There is no user data file for the HotSync Manager.");
  EXPECT_EQ(hs::InstallAideErrorText(-504),
            "The HotSync Manager failed to copy the file into the user's install directory.");
  EXPECT_EQ(hs::InstallAideErrorText(-505), "The HotSync user name is invalid.");
  EXPECT_EQ(hs::InstallAideErrorText(-512), "The file already exists in the user's install directory.");
  EXPECT_EQ(hs::InstallAideErrorText(-553), "The user name could not be found by the HotSync Manager.");
  EXPECT_EQ(hs::InstallAideErrorText(-1), "Unknown HotSync Manager error.");
}

// The root comes from QUON_HOTSYNC_ROOT, else an absolute setting, else
// $XDG_DATA_HOME/quon-hotsync, else $HOME/.local/share/quon-hotsync.
TEST(HotSyncRoot, EnvironmentThenSettingThenDataHome) {
  setenv("QUON_HOTSYNC_ROOT", "/env/root", 1);
  EXPECT_EQ(hs::HotSyncRoot(std::string("/set/root")), fs::path("/env/root"));
  unsetenv("QUON_HOTSYNC_ROOT");
  EXPECT_EQ(hs::HotSyncRoot(std::string("/set/root")), fs::path("/set/root"));
  setenv("XDG_DATA_HOME", "/data", 1);
  // A relative setting is ignored in favour of the data home.
  EXPECT_EQ(hs::HotSyncRoot(std::string("relative")), fs::path("/data/quon-hotsync"));
  // An empty XDG_DATA_HOME counts as unset, so HOME decides.
  setenv("XDG_DATA_HOME", "", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(hs::HotSyncRoot(std::nullopt), fs::path("/home/u/.local/share/quon-hotsync"));
}

}  // namespace

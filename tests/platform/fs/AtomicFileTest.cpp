// Atomic output: the target is either the old file or the whole new one, and
// no temporary is ever left behind, with unnamed temporaries and with the
// named ones of file systems that have no unnamed files.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sys/file.h>
#include <fcntl.h>
#include <vector>

#include "platform/fs/AtomicFile.h"
#include "tests/support/KilledWrite.h"
#include "tests/support/TempFolder.h"

namespace quon::fs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The parameter: named temporaries.
class AtomicFileTest : public ::testing::TestWithParam<bool> {
 protected:
  // Every test ends by checking this listing, so a temporary left in the folder shows up as an
  // extra name.
  std::set<std::string> Entries() const { return testing::ListFolder(folder_.path()); }
  // The parameter decides whether writers in this fixture use named temporaries. This member is
  // built before folder_ and destroyed after it, so the mode holds for the folder's whole life.
  testing::ScopedNamedTemporaries mode_{GetParam()};
  testing::TempFolder folder_;
};

TEST_P(AtomicFileTest, WritesNewFileWithOrdinaryPermissions) {
  const auto target = folder_ / "new.bin";
  // With umask 027 a new file should get 0666 & ~027 = 0640; the umask is restored before any
  // assertion can return early.
  const mode_t old = ::umask(027);
  int error = -1;
  const bool ok = WriteFileAtomically(target, Bytes{1, 2, 3}, &error);
  ::umask(old);
  ASSERT_TRUE(ok);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(testing::ReadFileBytes(target), (Bytes{1, 2, 3}));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // 0666 & ~umask, not mkstemp's 0600
  EXPECT_EQ(Entries(), (std::set<std::string>{"new.bin"}));
}

// Umask 077 would give 0600 on its own, so 0664 proves SetMode overrides the mask and 0600 proves
// it also overrides the old file's 0644.
TEST_P(AtomicFileTest, ExactModeWhateverTheUmask) {
  const auto target = folder_ / "private.ini";
  testing::WriteFileBytes(target, Bytes{1});
  ::chmod(target.c_str(), 0644);
  for (const mode_t mode : {mode_t{0600}, mode_t{0664}}) {
    const mode_t old = ::umask(077);
    AtomicFileWriter writer;
    const bool ok = writer.Open(target) && writer.SetMode(mode) && writer.Write(Bytes{2}) && writer.Commit();
    ::umask(old);
    ASSERT_TRUE(ok);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode);
  }
  // SetMode needs an open writer; before Open it fails.
  AtomicFileWriter unopened;
  EXPECT_FALSE(unopened.SetMode(0600));
  EXPECT_EQ(Entries(), (std::set<std::string>{"private.ini"}));
}

TEST_P(AtomicFileTest, ReplacedFileKeepsItsMode) {
  // The loop includes 0444, a read-only target, which must still be replaced and keep its mode.
  // The 07777 mask at the check also catches any added special bits.
  for (const mode_t mode : {mode_t{0640}, mode_t{0600}, mode_t{0664}, mode_t{0444}}) {
    const auto target = folder_ / "kept.pdb";
    testing::WriteFileBytes(target, Bytes{1});
    ::chmod(target.c_str(), mode);
    int error = -1;
    ASSERT_TRUE(WriteFileAtomically(target, Bytes{2}, &error)) << std::oct << mode << ": " << error;
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(testing::ReadFileBytes(target), Bytes{2});
    std::filesystem::remove(target);
  }
}

// The file is written in three chunks, one of them empty, to show that writes append in order and
// that an empty write succeeds.
TEST_P(AtomicFileTest, ReplacesTheTargetInChunks) {
  const auto target = folder_ / "data.pdb";
  testing::WriteFileBytes(target, Bytes(100, 9));
  AtomicFileWriter writer;
  ASSERT_TRUE(writer.Open(target));
  ASSERT_TRUE(writer.Write(Bytes{1, 2}));
  ASSERT_TRUE(writer.Write(Bytes{}));
  ASSERT_TRUE(writer.Write(Bytes(70'000, 3)));
  // Until the commit the old file is what readers see.
  EXPECT_EQ(testing::ReadFileBytes(target), Bytes(100, 9));
  // A named temporary is visible beside the target while writing; an unnamed one is not.
  EXPECT_EQ(Entries().size(), GetParam() ? 2u : 1u);
  ASSERT_TRUE(writer.Commit());
  Bytes expected{1, 2};
  // The expected contents are the two leading bytes followed by 70000 threes, 70002 bytes in all.
  expected.resize(70'002, 3);
  EXPECT_EQ(testing::ReadFileBytes(target), expected);
  EXPECT_EQ(Entries(), (std::set<std::string>{"data.pdb"}));
}

// The first writer is destroyed without Commit, and the second is discarded before Commit. Neither
// may change keep.txt or create never.txt.
TEST_P(AtomicFileTest, UncommittedWriterLeavesNothing) {
  const auto target = folder_ / "keep.txt";
  testing::WriteFileBytes(target, Bytes{7});
  {
    AtomicFileWriter writer;
    ASSERT_TRUE(writer.Open(target));
    ASSERT_TRUE(writer.Write(Bytes{1, 1, 1}));
  }
  {
    AtomicFileWriter writer;
    ASSERT_TRUE(writer.Open(folder_ / "never.txt"));
    writer.Discard();
    EXPECT_FALSE(writer.Commit());
  }
  EXPECT_EQ(testing::ReadFileBytes(target), Bytes{7});
  EXPECT_EQ(Entries(), (std::set<std::string>{"keep.txt"}));
}

TEST_P(AtomicFileTest, RelativeTargetInTheWorkingFolder) {
  testing::ScopedWorkingFolder cwd(folder_.path());
  ASSERT_TRUE(WriteFileAtomically("plain.txt", Bytes{'h', 'i'}));
  EXPECT_EQ(testing::ReadFileBytes(folder_ / "plain.txt"), (Bytes{'h', 'i'}));
  EXPECT_EQ(Entries(), (std::set<std::string>{"plain.txt"}));
}

// Once Open has failed, Write and Commit also fail. An empty target path fails too, with a nonzero
// error.
TEST_P(AtomicFileTest, TemporaryThatCannotBeCreated) {
  AtomicFileWriter writer;
  EXPECT_FALSE(writer.Open(folder_ / "missing" / "x"));
  EXPECT_EQ(writer.Error(), ENOENT);
  EXPECT_FALSE(writer.Write(Bytes{1}));
  EXPECT_FALSE(writer.Commit());
  int error = 0;
  EXPECT_FALSE(WriteFileAtomically("", Bytes{1}, &error));
  EXPECT_NE(error, 0);
  EXPECT_TRUE(Entries().empty());
}

// The target is a directory, so the final replace fails; the temporary must be gone and the
// directory untouched.
TEST_P(AtomicFileTest, FailedRenameRemovesTheTemporary) {
  std::filesystem::create_directory(folder_ / "dir");
  int error = 0;
  EXPECT_FALSE(WriteFileAtomically(folder_ / "dir", Bytes{1, 2}, &error));
  EXPECT_NE(error, 0);
  EXPECT_EQ(Entries(), (std::set<std::string>{"dir"}));
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / "dir"));
}

// Only the forked child gets the limit, so the test process can still write. Each failing step
// exits with its own code, and 250 means the limit could not be set.
TEST_P(AtomicFileTest, FullDiskKeepsTheOldTarget) {
  // A child with a small file-size limit stands in for a full disk.
  const auto target = folder_ / "old.bin";
  testing::WriteFileBytes(target, Bytes(10, 5));
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // SIGXFSZ is ignored, so writes past 4096 bytes fail with EFBIG instead of killing the child.
    // 4000 bytes fit; adding 200 more makes 4200, which does not.
    const rlimit small{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(250);
    int error = 0;
    if (WriteFileAtomically(target, Bytes(10'000, 1), &error)) ::_exit(1);
    if (error != EFBIG) ::_exit(2);
    AtomicFileWriter writer;
    if (!writer.Open(target)) ::_exit(3);
    if (!writer.Write(Bytes(4000, 1))) ::_exit(4);
    if (writer.Write(Bytes(200, 1))) ::_exit(5);
    if (writer.Write(Bytes(1, 1))) ::_exit(6);  // stays failed
    if (writer.Commit()) ::_exit(7);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The parent sees the old ten bytes unchanged and no temporary left behind.
  EXPECT_EQ(testing::ReadFileBytes(target), Bytes(10, 5));
  EXPECT_EQ(Entries(), (std::set<std::string>{"old.bin"}));
}

// Both kinds of temporary: the helper runs each.
TEST(AtomicFileCrashTest, AKilledWriteLeavesNothingAfterTheNextWrite) {
  testing::TempFolder folder;
  const auto target = folder / "users";
  // Each write fills its file with its own round number, so a target made of one repeated byte
  // comes from a single whole write.
  int round = 0;
  testing::ExpectKilledWritesLeaveNothing(folder.path(), [&] {
    ASSERT_TRUE(WriteFileAtomically(target, Bytes(5000, static_cast<std::uint8_t>(++round))));
  });
  EXPECT_EQ(testing::ListFolder(folder.path()), (std::set<std::string>{"users"}));
  // Killed writes never touch the target: it holds the last whole write.
  const Bytes last = testing::ReadFileBytes(target);
  ASSERT_EQ(last.size(), 5000u);
  EXPECT_EQ(last, Bytes(5000, last[0]));
}

// A temporary's name is a dot, the target's name, .tmp and exactly ten lower-case letters or
// digits. Only such names for this target are removed, and only when no other process holds their
// lock.
TEST_P(AtomicFileTest, OnlyAbandonedTemporariesOfTheSameTargetAreRemoved) {
  const auto target = folder_ / "card.pdb";
  const std::set<std::string> others = {
      ".card.pdb.tmp0123456789.keep",  // not a temporary's name
      ".card.pdb.tmp012345678",         // one character short
      ".card.pdb.tmpABCDEFGHIJ",        // not our characters
      ".other.pdb.tmp0123456789",       // another target's
      "card.pdb.tmp0123456789",         // not hidden
  };
  for (const auto& name : others) testing::WriteFileBytes(folder_ / name, Bytes{1});
  testing::WriteFileBytes(folder_ / ".card.pdb.tmpabcdefghij", Bytes(10, 1));  // abandoned
  // A live writer of the same target, in another process, holds its lock.
  const auto live = folder_ / ".card.pdb.tmp9876543210";
  testing::WriteFileBytes(live, Bytes{2});
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // The child takes an exclusive flock on the live temporary, then blocks on the pipe. Once the
  // parent closes the write end, the read returns and the child exits.
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open(live.c_str(), O_RDONLY);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    ::close(pipeFds[1]);
    char byte;
    static_cast<void>(::read(pipeFds[0], &byte, 1));  // until the parent lets go
    ::_exit(0);
  }
  ::close(pipeFds[0]);
  // Wait until the holder has its lock.
  for (int i = 0; i < 500; ++i) {
    // The parent polls up to 500 times, 10 ms apart, about five seconds in all. A failing
    // non-blocking flock means the child holds the lock.
    const int fd = ::open(live.c_str(), O_RDONLY);
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    if (locked) break;
    ::usleep(10'000);
  }

  ASSERT_TRUE(WriteFileAtomically(target, Bytes{7}));
  ::close(pipeFds[1]);
  int status = 0;
  ::waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Everything except the abandoned temporary must remain, along with the new target.
  std::set<std::string> expected = others;
  expected.insert("card.pdb");
  expected.insert(live.filename().string());
  EXPECT_EQ(Entries(), expected);
}

// Each test runs twice: false, with unnamed temporaries, gets the suffix Unnamed, and true gets
// Named.
INSTANTIATE_TEST_SUITE_P(Temporaries, AtomicFileTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

// CheckReplaceable returns 0 or an errno value. The missing folder gives ENOENT and a regular file
// used as a folder gives ENOTDIR, in both modes. Each check must leave only the plain file behind;
// the mode object is restored at the end of each iteration.
TEST(CheckReplaceableTest, TellsWhetherTheTargetCanBeReplacedAndLeavesNothing) {
  testing::TempFolder folder;
  testing::WriteFileBytes(folder / "plain", Bytes{1});
  for (const bool named : {false, true}) {
    const testing::ScopedNamedTemporaries mode(named);
    EXPECT_EQ(CheckReplaceable(folder / "new.pdb"), 0);
    EXPECT_EQ(CheckReplaceable(folder / "plain"), 0);
    EXPECT_EQ(CheckReplaceable(folder / "missing" / "x.pdb"), ENOENT);
    EXPECT_EQ(CheckReplaceable(folder / "plain" / "x.pdb"), ENOTDIR);
    EXPECT_EQ(testing::ListFolder(folder.path()), (std::set<std::string>{"plain"}));
  }
}

}  // namespace
}  // namespace quon::fs

// Atomic output: the target is either the old file or the whole new one, and
// no temporary is ever left behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/fs/AtomicFile.h"
#include "tests/support/TempFolder.h"

namespace quon::fs {
namespace {

using Bytes = std::vector<std::uint8_t>;

class AtomicFileTest : public ::testing::Test {
 protected:
  std::set<std::string> Entries() const { return testing::ListFolder(folder_.path()); }
  testing::TempFolder folder_;
};

TEST_F(AtomicFileTest, WritesNewFileWithOrdinaryPermissions) {
  const auto target = folder_ / "new.bin";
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

TEST_F(AtomicFileTest, ExactModeWhateverTheUmask) {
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
  AtomicFileWriter unopened;
  EXPECT_FALSE(unopened.SetMode(0600));
  EXPECT_EQ(Entries(), (std::set<std::string>{"private.ini"}));
}

TEST_F(AtomicFileTest, ReplacesTheTargetInChunks) {
  const auto target = folder_ / "data.pdb";
  testing::WriteFileBytes(target, Bytes(100, 9));
  AtomicFileWriter writer;
  ASSERT_TRUE(writer.Open(target));
  ASSERT_TRUE(writer.Write(Bytes{1, 2}));
  ASSERT_TRUE(writer.Write(Bytes{}));
  ASSERT_TRUE(writer.Write(Bytes(70'000, 3)));
  // Until the commit the old file is what readers see.
  EXPECT_EQ(testing::ReadFileBytes(target), Bytes(100, 9));
  EXPECT_EQ(Entries().size(), 2u);
  ASSERT_TRUE(writer.Commit());
  Bytes expected{1, 2};
  expected.resize(70'002, 3);
  EXPECT_EQ(testing::ReadFileBytes(target), expected);
  EXPECT_EQ(Entries(), (std::set<std::string>{"data.pdb"}));
}

TEST_F(AtomicFileTest, UncommittedWriterLeavesNothing) {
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

TEST_F(AtomicFileTest, RelativeTargetInTheWorkingFolder) {
  testing::ScopedWorkingFolder cwd(folder_.path());
  ASSERT_TRUE(WriteFileAtomically("plain.txt", Bytes{'h', 'i'}));
  EXPECT_EQ(testing::ReadFileBytes(folder_ / "plain.txt"), (Bytes{'h', 'i'}));
  EXPECT_EQ(Entries(), (std::set<std::string>{"plain.txt"}));
}

TEST_F(AtomicFileTest, TemporaryThatCannotBeCreated) {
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

TEST_F(AtomicFileTest, FailedRenameRemovesTheTemporary) {
  std::filesystem::create_directory(folder_ / "dir");
  int error = 0;
  EXPECT_FALSE(WriteFileAtomically(folder_ / "dir", Bytes{1, 2}, &error));
  EXPECT_NE(error, 0);
  EXPECT_EQ(Entries(), (std::set<std::string>{"dir"}));
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / "dir"));
}

TEST_F(AtomicFileTest, FullDiskKeepsTheOldTarget) {
  // A child with a small file-size limit stands in for a full disk.
  const auto target = folder_ / "old.bin";
  testing::WriteFileBytes(target, Bytes(10, 5));
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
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
  EXPECT_EQ(testing::ReadFileBytes(target), Bytes(10, 5));
  EXPECT_EQ(Entries(), (std::set<std::string>{"old.bin"}));
}

}  // namespace
}  // namespace quon::fs

// The creation mask read at start-up decides a new file's mode for every
// atomic writer, whatever the umask is later; a replaced file keeps its own.
// A binary of its own: the remembered mask stays for the whole process.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "platform/fs/AtomicFile.h"
#include "tests/support/TempFolder.h"

namespace quon::fs {
namespace {

using Bytes = std::vector<std::uint8_t>;

mode_t ModeOf(const std::filesystem::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  return st.st_mode & 07777;
}

TEST(FileCreationMask, NewFilesGetTheRememberedMaskReplacedOnesKeepTheirMode) {
  testing::TempFolder folder;
  const mode_t old = ::umask(027);
  RememberFileCreationMask();
  ::umask(002);
  const bool newWritten = WriteFileAtomically(folder / "new.pdb", Bytes{1});
  testing::WriteFileBytes(folder / "kept.pdb", Bytes{1});
  ::chmod((folder / "kept.pdb").c_str(), 0604);
  const bool keptWritten = WriteFileAtomically(folder / "kept.pdb", Bytes{2});
  ::umask(old);
  ASSERT_TRUE(newWritten);
  ASSERT_TRUE(keptWritten);
  EXPECT_EQ(ModeOf(folder / "new.pdb"), 0640u);
  EXPECT_EQ(ModeOf(folder / "kept.pdb"), 0604u);
  // An explicit mode still wins over both.
  AtomicFileWriter writer;
  ASSERT_TRUE(writer.Open(folder / "kept.pdb") && writer.SetMode(0600) && writer.Write(Bytes{3}) && writer.Commit());
  EXPECT_EQ(ModeOf(folder / "kept.pdb"), 0600u);
}

}  // namespace
}  // namespace quon::fs

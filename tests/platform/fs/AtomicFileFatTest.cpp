// Atomic output on a FAT file system, as on a memory card: no unnamed files
// there, so temporaries have names, and a killed write's temporary goes with
// the next write of the same file. Mounts a small FAT image made by
// mkfs.vfat: with the kernel's vfat when it has one, else through FUSE.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fs/AtomicFile.h"
#include "tests/support/KilledWrite.h"
#include "tests/support/TempFolder.h"

namespace quon::fs {
namespace {

using Bytes = std::vector<std::uint8_t>;

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class AtomicFileFatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "mounting a FAT image needs root";
    }
    const std::string image = (work_ / "card.img").string();
    mount_ = work_ / "card";
    std::filesystem::create_directory(mount_);
    ASSERT_TRUE(Shell("truncate -s 8M '" + image + "' && mkfs.vfat '" + image + "'"))
        << "mkfs.vfat (dosfstools, from scripts/install-deps.sh --tests) is missing";
    // hard_remove: a file removed while open goes at once instead of
    // lingering as .fuse_hidden*.
    mounted_ = Shell("mount -t vfat -o loop '" + image + "' '" + mount_.string() + "'") ||
               Shell("fusefat -o rw+,hard_remove '" + image + "' '" + mount_.string() + "'");
    if (!mounted_) {
      GTEST_SKIP() << "neither the kernel (vfat, loop devices) nor FUSE (fusefat) can mount a FAT image here";
    }
  }
  void TearDown() override {
    if (mounted_) {
      EXPECT_TRUE(Shell("umount '" + mount_.string() + "'"));
    }
  }

  testing::TempFolder work_;
  std::filesystem::path mount_;
  bool mounted_ = false;
};

TEST_F(AtomicFileFatTest, TemporariesHaveNamesAndAKilledWritesGoesWithTheNextWrite) {
  const auto card = mount_ / "card.pdb";
  {
    AtomicFileWriter writer;
    ASSERT_TRUE(writer.Open(card)) << writer.Error();
    const auto entries = testing::ListFolder(mount_);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries.begin()->starts_with(".card.pdb.tmp")) << *entries.begin();
  }
  EXPECT_TRUE(testing::ListFolder(mount_).empty());

  int round = 0;
  testing::ExpectKilledWritesLeaveNothing(mount_, [&] {
    ASSERT_TRUE(WriteFileAtomically(card, Bytes(70'000, static_cast<std::uint8_t>(++round))));
  });
  EXPECT_EQ(testing::ListFolder(mount_), (std::set<std::string>{"card.pdb"}));
  EXPECT_EQ(testing::ReadFileBytes(card), Bytes(70'000, static_cast<std::uint8_t>(round)));
}

}  // namespace
}  // namespace quon::fs

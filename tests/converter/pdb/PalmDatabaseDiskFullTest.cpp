// The builder on a file system that refuses to grow: a child process with a
// small RLIMIT_FSIZE (and SIGXFSZ ignored, so writes fail with EFBIG instead
// of killing it) stands in for a full disk.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "converter/pdb/PalmDatabase.h"
#include "tests/support/TempFolder.h"

namespace quon {
namespace {

using namespace pdb_format;
using Bytes = std::vector<std::uint8_t>;

// Runs `body` in a child process with SIGXFSZ ignored; returns the child's
// exit code (what `body` returned). Locals of `body` are destroyed before the
// child exits, so its spill files go as they would in the program.
int RunInChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

bool LimitFileSize(rlim_t limit) {
  const rlimit small{limit, limit};
  return ::setrlimit(RLIMIT_FSIZE, &small) == 0;
}

class PalmDatabaseDiskFullTest : public ::testing::Test {
 protected:
  testing::TempFolder folder_;
  testing::ScopedEnv tmp_{"TMP", folder_.path().c_str()};
};

TEST_F(PalmDatabaseDiskFullTest, FailedWriteToFileKeepsTheOldTarget) {
  const std::filesystem::path target = folder_ / "video.pdb";
  const Bytes old(1000, 0x33);
  testing::WriteFileBytes(target, old);
  for (std::uint8_t mode : {CPalmDatabase::kStorageMemory, CPalmDatabase::kStorageSpill}) {
    const int rc = RunInChild([&] {
      // The spill file's 18,000 bytes fit; the output's 18,102 do not.
      if (!LimitFileSize(18'050)) return 250;
      CPalmDatabase db("Big", FourCC("NVid"), FourCC("View"), mode);
      int status = -1;
      for (int i = 0; i < 3; ++i) {
        if (db.NewRecord(6'000, status) == nullptr) return 100 + status;
      }
      return db.WriteToFile(target);
    });
    EXPECT_EQ(rc, kPalmFull) << "mode " << int(mode);
    EXPECT_EQ(testing::ReadFileBytes(target), old);
    EXPECT_EQ(testing::ListFolder(folder_.path()), (std::set<std::string>{"video.pdb"}));
  }
}

TEST_F(PalmDatabaseDiskFullTest, SpillThatCannotGrowGives8AndAddsNothing) {
  const int rc = RunInChild([] {
    if (!LimitFileSize(10'000)) return 250;
    CPalmDatabase db("Spill", FourCC("NVid"), FourCC("View"), CPalmDatabase::kStorageSpill);
    int status = -1;
    if (db.NewRecord(6'000, status) == nullptr) return 100 + status;
    if (db.NewRecord(6'000, status) != nullptr) return 101;
    if (db.GetRecordCount() != 1) return 102;
    // The refused stretch stays out of the way; a record that fits still comes.
    if (db.NewRecord(10, status) != nullptr || status != kPalmFull) return 103;
    return status;
  });
  EXPECT_EQ(rc, kPalmFull);
}

TEST_F(PalmDatabaseDiskFullTest, FailedSpillWritesGive8) {
  // The records are made while the file may grow; then the limit falls below
  // their bytes, so writing into them fails.
  const int rc = RunInChild([] {
    CPalmDatabase db("Spill", FourCC("NVid"), FourCC("View"), CPalmDatabase::kStorageSpill);
    int status = -1;
    CPalmRecord* record = db.NewRecord(8'000, status);
    if (record == nullptr) return 100 + status;
    if (!LimitFileSize(4'000)) return 250;
    const Bytes data(8'000, 0x77);
    std::uint32_t cursor = 5'000;
    if (record->Write(cursor, 100, data.data()) != kPalmFull || cursor != 5'000) return 110;
    if (record->WriteByte(cursor, 1) != kPalmFull || cursor != 5'000) return 111;
    if (record->GetError() != kPalmFull) return 112;
    cursor = 0;
    if (record->Write(cursor, 100, data.data()) != kPalmOk) return 113;  // below the limit
    // A new record cannot even be zero-filled now.
    if (db.AddRecord(8'000, data.data(), status) != nullptr) return 114;
    if (db.GetRecordCount() != 1) return 115;
    return status;
  });
  EXPECT_EQ(rc, kPalmFull);
  EXPECT_TRUE(testing::ListFolder(folder_.path()).empty());  // the child's spill file is gone
}

}  // namespace
}  // namespace quon

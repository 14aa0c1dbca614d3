// The database builder: file layout, limits, storage modes, spill files and
// atomic output.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "converter/pdb/BigEndian.h"
#include "converter/pdb/PalmDatabase.h"
#include "tests/support/KilledWrite.h"
#include "tests/support/TempFolder.h"

namespace quon {
namespace {

using namespace pdb_format;
using Bytes = std::vector<std::uint8_t>;

// A status other than kPalmOk is reported, and the bytes are returned anyway.
Bytes Serialize(CPalmDatabase& db) {
  Bytes out;
  EXPECT_EQ(db.SerializeToMemory(out), kPalmOk);
  return out;
}

// offset + length must lie within bytes.
Bytes Slice(const Bytes& bytes, std::size_t offset, std::size_t length) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
          bytes.begin() + static_cast<std::ptrdiff_t>(offset + length)};
}

// The files without a name in `folder` that this process holds open (their
// /proc/self/fd links), by inode: the spill files of the live builders.
std::set<ino_t> OpenUnnamedFilesIn(const std::filesystem::path& folder) {
  // A /proc/self/fd link whose target ends in " (deleted)" points to a file whose name is gone.
  // Only those whose former folder equals folder are counted, and each must have mode 0600.
  std::set<ino_t> files;
  constexpr std::string_view kDeleted = " (deleted)";
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    struct stat info {};
    if (!ec && target.ends_with(kDeleted) &&
        std::filesystem::path(target.substr(0, target.size() - kDeleted.size())).parent_path() == folder &&
        ::stat(entry.path().c_str(), &info) == 0) {
      files.insert(info.st_ino);
      EXPECT_EQ(info.st_mode & 0777, 0600u) << target;
    }
  }
  return files;
}

// TMP points at a fresh folder for each test, so the builders' spill files land there and can be
// counted.
class PalmDatabaseTest : public ::testing::Test {
 protected:
  testing::TempFolder folder_;
  testing::ScopedEnv tmp_{"TMP", folder_.path().c_str()};
};

// Both dates hold the same fixed value, so the whole 78-byte header can be compared byte for byte.
TEST_F(PalmDatabaseTest, EmptyDatabaseIsTheBareHeader) {
  CPalmDatabase db("Sunset", FourCC("vIMG"), FourCC("View"));
  EXPECT_EQ(db.GetTotalSize(), 78u);
  const Bytes file = Serialize(db);
  ASSERT_EQ(file.size(), 78u);
  Bytes expected(78, 0);
  std::memcpy(expected.data(), "Sunset", 6);
  be::Put32(expected, kCreationDateOffset, 0x006D14AE);
  be::Put32(expected, kModificationDateOffset, 0x006D14AE);
  std::memcpy(expected.data() + kTypeOffset, "vIMGView", 8);
  EXPECT_EQ(file, expected);  // count 0, both block offsets 0, no gap
}

TEST_F(PalmDatabaseTest, OneRecordFile) {
  CPalmDatabase db("One", FourCC("NVid"), FourCC("View"));
  const std::uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  int status = -1;
  ASSERT_NE(db.AddRecord(10, data, status), nullptr);
  EXPECT_EQ(status, kPalmOk);
  const Bytes file = Serialize(db);
  ASSERT_EQ(file.size(), 96u);
  EXPECT_EQ(be::Get16(file, kRecordCountOffset), 1);
  // The entry's offset is 0x56 = 86, right after the one entry, followed by the attribute byte
  // 0x40 and the id bytes 6F 80 00.
  EXPECT_EQ(Slice(file, 78, 8), (Bytes{0x00, 0x00, 0x00, 0x56, 0x40, 0x6F, 0x80, 0x00}));
  EXPECT_EQ(Slice(file, 86, 10), Bytes(data, data + 10));
}

// Each record's id is one more than the last in its upper two bytes, starting at 0x6F80. Record
// 36,991 reaches 0x6F80 + 36,991 = 0xFFFF, and the next one carries into the attribute byte,
// turning 0x40 into 0x41.
TEST_F(PalmDatabaseTest, EntryIdsCarryIntoTheAttributeByte) {
  CPalmDatabase db("Many", FourCC("NVid"), FourCC("View"));
  int status = -1;
  for (int i = 0; i < 36'993; ++i) ASSERT_NE(db.NewRecord(1, status), nullptr) << i;
  const Bytes file = Serialize(db);
  const auto entryId = [&](std::size_t i) { return Slice(file, 78 + 8 * i + 4, 4); };
  EXPECT_EQ(entryId(0), (Bytes{0x40, 0x6F, 0x80, 0x00}));
  EXPECT_EQ(entryId(1), (Bytes{0x40, 0x6F, 0x81, 0x00}));
  EXPECT_EQ(entryId(36'991), (Bytes{0x40, 0xFF, 0xFF, 0x00}));
  EXPECT_EQ(entryId(36'992), (Bytes{0x41, 0x00, 0x00, 0x00}));
  // Offsets run on one byte per record after the entries.
  EXPECT_EQ(be::Get32(file, 78 + 8 * 36'992), 78u + 8 * 36'993 + 36'992);
}

// Both storage modes accept sizes 1 to 0xFFFF. They refuse 0, 0x10000 and 2^32 + 5 (which would
// read as 5 if cut to 32 bits), and the refusals add nothing.
TEST_F(PalmDatabaseTest, RecordSizeLimits) {
  for (std::uint8_t mode : {CPalmDatabase::kStorageMemory, CPalmDatabase::kStorageSpill}) {
    CPalmDatabase db("Sizes", FourCC("vIMG"), FourCC("View"), mode);
    int status = -1;
    EXPECT_NE(db.NewRecord(1, status), nullptr);
    EXPECT_EQ(status, kPalmOk);
    CPalmRecord* big = db.NewRecord(0xFFFF, status);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->GetSize(), 0xFFFFu);
    for (std::size_t bad : {std::size_t{0}, std::size_t{0x10000}, (std::size_t{1} << 32) + 5}) {
      status = -1;
      EXPECT_EQ(db.NewRecord(bad, status), nullptr) << bad;
      EXPECT_EQ(status, kPalmBadArgument);
    }
    EXPECT_EQ(db.GetRecordCount(), 2u);
  }
}

// After 65,534 records, NewRecord and AddRecord both fail with kPalmFull, and the count is
// unchanged.
TEST_F(PalmDatabaseTest, AtMost65534Records) {
  CPalmDatabase db("Full", FourCC("NVid"), FourCC("View"));
  int status = -1;
  for (int i = 0; i < 65'534; ++i) ASSERT_NE(db.NewRecord(1, status), nullptr) << i;
  EXPECT_EQ(db.NewRecord(1, status), nullptr);
  EXPECT_EQ(status, kPalmFull);
  const std::uint8_t byte = 1;
  EXPECT_EQ(db.AddRecord(1, &byte, status), nullptr);
  EXPECT_EQ(status, kPalmFull);
  EXPECT_EQ(db.GetRecordCount(), 65'534u);
  const Bytes file = Serialize(db);
  EXPECT_EQ(be::Get16(file, kRecordCountOffset), 65'534);
}

// The fifth constructor argument set to 1 marks a resource database. It refuses every record, even
// size 0, with kPalmResourceDatabase, and shows up as attribute 0x0001.
TEST_F(PalmDatabaseTest, ResourceDatabaseTakesNoRecords) {
  CPalmDatabase db("Res", FourCC("vIMG"), FourCC("View"), CPalmDatabase::kStorageMemory, 1);
  int status = -1;
  EXPECT_EQ(db.NewRecord(10, status), nullptr);
  EXPECT_EQ(status, kPalmResourceDatabase);
  EXPECT_EQ(db.NewRecord(0, status), nullptr);
  EXPECT_EQ(status, kPalmResourceDatabase);
  const Bytes file = Serialize(db);
  ASSERT_EQ(file.size(), 78u);
  EXPECT_EQ(Slice(file, kAttributesOffset, 2), (Bytes{0x00, 0x01}));
}

// The sixth argument set to 1 adds two zero bytes after the entries. The record moves from 86 to
// 88 and the file grows to 78 + 8 + 2 + 3 = 91.
TEST_F(PalmDatabaseTest, GapFlagPutsTwoZeroBytesAfterTheEntries) {
  CPalmDatabase db("Gap", FourCC("vIMG"), FourCC("View"), CPalmDatabase::kStorageMemory, 0, 1);
  const std::uint8_t data[3] = {7, 8, 9};
  int status = -1;
  ASSERT_NE(db.AddRecord(3, data, status), nullptr);
  EXPECT_EQ(db.GetTotalSize(), 78u + 8 + 2 + 3);
  const Bytes file = Serialize(db);
  ASSERT_EQ(file.size(), 91u);
  EXPECT_EQ(be::Get32(file, 78), 88u);
  EXPECT_EQ(Slice(file, 86, 5), (Bytes{0, 0, 7, 8, 9}));
}

// Forty bytes of name keep 31 of them, followed by a zero byte.
TEST_F(PalmDatabaseTest, NamesKeepAtMost31Bytes) {
  const std::string forty(40, 'n');
  CPalmDatabase db(forty.c_str(), FourCC("vIMG"), FourCC("View"));
  Bytes file = Serialize(db);
  EXPECT_EQ(Slice(file, 0, 31), Bytes(31, 'n'));
  EXPECT_EQ(file[31], 0);

  // SetName refuses null and leaves the name as it was. A shorter name then clears the whole
  // 32-byte field, not just its first bytes.
  EXPECT_EQ(db.SetName(nullptr), kPalmBadArgument);
  EXPECT_EQ(db.SetName("Short"), kPalmOk);
  file = Serialize(db);
  Bytes expected(32, 0);
  std::memcpy(expected.data(), "Short", 5);
  EXPECT_EQ(Slice(file, 0, 32), expected);

  // A null name given to the constructor gives an all-zero name field.
  CPalmDatabase unnamed(nullptr, FourCC("vIMG"), FourCC("View"));
  EXPECT_EQ(Slice(Serialize(unnamed), 0, 32), Bytes(32, 0));
}

// AddRecord refuses null data with kPalmBadArgument before adding anything.
TEST_F(PalmDatabaseTest, AddRecordNeedsData) {
  CPalmDatabase db("Add", FourCC("vIMG"), FourCC("View"));
  int status = -1;
  EXPECT_EQ(db.AddRecord(4, nullptr, status), nullptr);
  EXPECT_EQ(status, kPalmBadArgument);
  EXPECT_EQ(db.GetRecordCount(), 0u);
}

// Records built the same way in both modes.
void AddSampleRecords(CPalmDatabase& db) {
  // The sizes include the 0xFFFF maximum. Every third byte is written through WriteByte, with the
  // cursor set before each call. The last record is the note with its closing zero byte, 7 bytes.
  int status = -1;
  for (std::uint32_t size : {5u, 7u, 0xFFFFu, 1u, 300u}) {
    CPalmRecord* record = db.NewRecord(size, status);
    ASSERT_NE(record, nullptr);
    std::uint32_t cursor = 0;
    for (std::uint32_t i = 0; i < size; i += 3) {
      cursor = i;
      ASSERT_EQ(record->WriteByte(cursor, static_cast<std::uint8_t>(i * 7 + size)), kPalmOk);
    }
  }
  const char note[] = "a note";
  ASSERT_NE(db.AddRecord(sizeof note, note, status), nullptr);
}

// Two builders filled the same way in memory mode and spill mode must give identical bytes, both
// in memory and on disk.
TEST_F(PalmDatabaseTest, MemoryAndSpillModesWriteTheSameBytes) {
  CPalmDatabase memory("Same", FourCC("NVid"), FourCC("View"), CPalmDatabase::kStorageMemory);
  CPalmDatabase spill("Same", FourCC("NVid"), FourCC("View"), CPalmDatabase::kStorageSpill);
  AddSampleRecords(memory);
  AddSampleRecords(spill);
  const Bytes reference = Serialize(memory);
  EXPECT_EQ(reference.size(), memory.GetTotalSize());
  EXPECT_EQ(Serialize(spill), reference);
  // Serialising again gives the same bytes: the builder stays in host order.
  EXPECT_EQ(Serialize(memory), reference);

  ASSERT_EQ(spill.WriteToFile(folder_ / "spill.pdb"), kPalmOk);
  ASSERT_EQ(memory.WriteToFile(folder_ / "memory.pdb"), kPalmOk);
  EXPECT_EQ(testing::ReadFileBytes(folder_ / "spill.pdb"), reference);
  EXPECT_EQ(testing::ReadFileBytes(folder_ / "memory.pdb"), reference);
}

// Spill files have no name while in use (unnamed files, or names removed as
// soon as they are open where the file system has no unnamed files), so no
// crash leaves one behind.
TEST_F(PalmDatabaseTest, EachSpillBuilderHasItsOwnSpillFileInTmp) {
  // Runs once with unnamed temporary files and once with named files removed after opening,
  // through ScopedNamedTemporaries.
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    const testing::ScopedNamedTemporaries mode(named);
    std::set<ino_t> both;
    {
      CPalmDatabase a("A", FourCC("NVid"), FourCC("View"), CPalmDatabase::kStorageSpill);
      CPalmDatabase b("B", FourCC("NVid"), FourCC("View"), CPalmDatabase::kStorageSpill);
      // Building alone makes no spill file. Each builder opens its own on its first record.
      EXPECT_TRUE(OpenUnnamedFilesIn(folder_.path()).empty());  // made on the first record
      int status = -1;
      ASSERT_NE(a.NewRecord(10, status), nullptr);
      ASSERT_NE(b.NewRecord(10, status), nullptr);
      both = OpenUnnamedFilesIn(folder_.path());
      EXPECT_EQ(both.size(), 2u);
      {
        CPalmDatabase c("C", FourCC("NVid"), FourCC("View"), CPalmDatabase::kStorageSpill);
        ASSERT_NE(c.NewRecord(10, status), nullptr);
        EXPECT_EQ(OpenUnnamedFilesIn(folder_.path()).size(), 3u);
      }
      // Destroying c closes its spill file and leaves the other two open.
      EXPECT_EQ(OpenUnnamedFilesIn(folder_.path()), both);
      EXPECT_TRUE(testing::ListFolder(folder_.path()).empty());
    }
    EXPECT_TRUE(OpenUnnamedFilesIn(folder_.path()).empty());
  }
}

TEST_F(PalmDatabaseTest, AKilledSaveLeavesNoSpillFile) {
  // The child is killed at the ftruncate system call, which happens when the spill file grows for
  // a record.
  const testing::KillPoint atGrowth{"ftruncate", {SYS_ftruncate}};
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    const testing::ScopedNamedTemporaries mode(named);
    const int status = testing::RunKilledAt(atGrowth, [] {
      CPalmDatabase db("Clip", FourCC("NVid"), FourCC("View"), CPalmDatabase::kStorageSpill);
      int rc = -1;
      db.NewRecord(1000, rc);  // the spill file exists, and grows for the record
    });
    EXPECT_TRUE(testing::KilledByTheFilter(status)) << status;
    // The spill file already had no name when the process died, so nothing is left in the folder.
    EXPECT_TRUE(testing::ListFolder(folder_.path()).empty());
  }
}

TEST_F(PalmDatabaseTest, SpillFileGoesToTheCurrentFolderWithoutTmp) {
  testing::TempFolder work;
  testing::ScopedWorkingFolder cwd(work.path());
  // TMP is either unset or points to a folder that does not exist. Both send the spill file to the
  // current folder, and TMPDIR is not read.
  for (const char* tmp : {static_cast<const char*>(nullptr), "/no/such/folder/anywhere"}) {
    testing::ScopedEnv unset("TMP", tmp);
    testing::ScopedEnv tmpdir("TMPDIR", folder_.path().c_str());  // not consulted
    CPalmDatabase db("Here", FourCC("NVid"), FourCC("View"), CPalmDatabase::kStorageSpill);
    int status = -1;
    ASSERT_NE(db.NewRecord(3, status), nullptr);
    EXPECT_EQ(OpenUnnamedFilesIn(work.path()).size(), 1u);
    EXPECT_TRUE(OpenUnnamedFilesIn(folder_.path()).empty());
  }
  EXPECT_TRUE(OpenUnnamedFilesIn(work.path()).empty());
  EXPECT_TRUE(testing::ListFolder(work.path()).empty());
}

TEST_F(PalmDatabaseTest, SpillFileThatCannotBeMadeGives6AndIsRetried) {
  // The spill folder is the current one, and it has been removed: nobody,
  // root included, can create a file in it.
  testing::ScopedEnv tmp("TMP", nullptr);
  // A current folder that has been removed accepts no new file, whatever the user's rights.
  testing::TempFolder work;
  std::filesystem::create_directory(work / "doomed");
  testing::ScopedWorkingFolder cwd(work / "doomed");
  std::filesystem::remove(work / "doomed");

  CPalmDatabase db("Retry", FourCC("NVid"), FourCC("View"), CPalmDatabase::kStorageSpill);
  int status = -1;
  // The failure is kPalmCannotOpen and no record is counted.
  EXPECT_EQ(db.NewRecord(4, status), nullptr);
  EXPECT_EQ(status, kPalmCannotOpen);
  EXPECT_EQ(db.GetRecordCount(), 0u);

  // The builder keeps no memory of the failure: once the folder works, the next record opens the
  // spill file.
  std::filesystem::current_path(work.path());
  EXPECT_NE(db.NewRecord(4, status), nullptr);
  EXPECT_EQ(status, kPalmOk);
  EXPECT_EQ(OpenUnnamedFilesIn(work.path()).size(), 1u);
}

TEST_F(PalmDatabaseTest, WriteToFileReplacesTheTargetWithOrdinaryPermissions) {
  const std::filesystem::path target = folder_ / "out.pdb";
  testing::WriteFileBytes(target, Bytes(500, 0xEE));
  CPalmDatabase db("Replace", FourCC("vIMG"), FourCC("View"));
  AddSampleRecords(db);
  // With umask 022 the new file's mode is 0666 & ~022 = 0644.
  const mode_t old = ::umask(022);
  const int rc = db.WriteToFile(target);
  ::umask(old);
  ASSERT_EQ(rc, kPalmOk);
  EXPECT_EQ(testing::ReadFileBytes(target), Serialize(db));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Only the target is left, so the file written before the replace is gone.
  EXPECT_EQ(testing::ListFolder(folder_.path()), (std::set<std::string>{"out.pdb"}));
}

TEST_F(PalmDatabaseTest, AKilledWriteToFileLeavesNothingAfterTheNextWrite) {
  testing::TempFolder out;
  // The helper runs the body in conditions where the write is killed part way. Afterwards the
  // folder must hold only the finished output and no spill file.
  testing::ExpectKilledWritesLeaveNothing(out.path(), [&] {
    CPalmDatabase db("Clip", FourCC("NVid"), FourCC("View"), CPalmDatabase::kStorageSpill);
    AddSampleRecords(db);
    ASSERT_EQ(db.WriteToFile(out / "clip.pdb"), kPalmOk);
  });
  EXPECT_EQ(testing::ListFolder(out.path()), (std::set<std::string>{"clip.pdb"}));
  // (The output folder lies in $TMP too.)
  EXPECT_EQ(testing::ListFolder(folder_.path()), (std::set<std::string>{out.path().filename()}))
      << "no spill file either";
}

TEST_F(PalmDatabaseTest, UnwritableTargetGives6AndCreatesNothing) {
  CPalmDatabase db("Nowhere", FourCC("vIMG"), FourCC("View"));
  int status = -1;
  ASSERT_NE(db.NewRecord(4, status), nullptr);
  testing::WriteFileBytes(folder_ / "plain", {1});
  // A missing parent folder and a parent that is a plain file both give kPalmCannotOpen. An empty
  // path gives kPalmBadArgument.
  EXPECT_EQ(db.WriteToFile(folder_ / "missing" / "x.pdb"), kPalmCannotOpen);
  EXPECT_EQ(db.WriteToFile(folder_ / "plain" / "x.pdb"), kPalmCannotOpen);
  EXPECT_EQ(db.WriteToFile(""), kPalmBadArgument);
  // The read-only case is skipped for root, which can write into the folder anyway.
  if (::geteuid() != 0) {  // root writes into read-only folders
    std::filesystem::create_directory(folder_ / "readonly");
    std::filesystem::permissions(folder_ / "readonly", std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_exec);
    EXPECT_EQ(db.WriteToFile(folder_ / "readonly" / "x.pdb"), kPalmCannotOpen);
    std::filesystem::permissions(folder_ / "readonly", std::filesystem::perms::owner_all);
    EXPECT_TRUE(testing::ListFolder(folder_ / "readonly").empty());
  }
  EXPECT_EQ(testing::ListFolder(folder_.path()).count("missing"), 0u);
}

TEST_F(PalmDatabaseTest, FailedRenameLeavesTargetAndNoTemporary) {
  // A folder in the target's place: everything is written, then the rename fails.
  std::filesystem::create_directory(folder_ / "taken.pdb");
  testing::WriteFileBytes(folder_ / "taken.pdb" / "inside", {1, 2});
  CPalmDatabase db("Taken", FourCC("vIMG"), FourCC("View"));
  AddSampleRecords(db);
  // A failed rename is reported as kPalmFull. The folder and its contents are untouched and no
  // temporary is left.
  EXPECT_EQ(db.WriteToFile(folder_ / "taken.pdb"), kPalmFull);
  EXPECT_EQ(testing::ListFolder(folder_.path()), (std::set<std::string>{"taken.pdb"}));
  EXPECT_EQ(testing::ReadFileBytes(folder_ / "taken.pdb" / "inside"), (Bytes{1, 2}));
}

TEST_F(PalmDatabaseTest, DatabaseBeyond32BitOffsetsIsRefusedBeforeWriting) {
  // 65,534 records of 65,535 bytes pass 0xFFFFFFFF; the spill file holds them
  // as a sparse file, so this costs no disk.
  CPalmDatabase db("Huge", FourCC("NVid"), FourCC("View"), CPalmDatabase::kStorageSpill);
  int status = -1;
  for (int i = 0; i < 65'534; ++i) ASSERT_NE(db.NewRecord(0xFFFF, status), nullptr) << i;
  // 78 + 524,272 entry bytes + 4,294,770,690 record bytes = 4,295,295,040, which is past the
  // largest 32-bit offset.
  EXPECT_EQ(db.GetTotalSize(), 78u + 8u * 65'534 + 65'534ull * 0xFFFF);
  EXPECT_GT(db.GetTotalSize(), 0xFFFFFFFFull);
  const std::filesystem::path target = folder_ / "huge.pdb";
  testing::WriteFileBytes(target, {9, 9, 9});
  // The size is checked before anything is written, so the old target keeps its three bytes.
  EXPECT_EQ(db.WriteToFile(target), kPalmFull);
  EXPECT_EQ(testing::ReadFileBytes(target), (Bytes{9, 9, 9}));
  Bytes out{1};
  // SerializeToMemory also refuses with kPalmFull, and it clears the output vector it was given.
  EXPECT_EQ(db.SerializeToMemory(out), kPalmFull);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(testing::ListFolder(folder_.path()), (std::set<std::string>{"huge.pdb"}));
}

}  // namespace
}  // namespace quon

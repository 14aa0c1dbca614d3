// The record classes as bounded byte streams, in both storage variants.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "converter/pdb/PalmRecord.h"
#include "converter/pdb/SpillFile.h"
#include "tests/support/TempFolder.h"

namespace quon {
namespace {

// Selects which storage the fixture builds, so that every TEST_P below runs once against memory
// storage and once against the spill file.
enum class Variant { Memory, File };

class PalmRecordTest : public ::testing::TestWithParam<Variant> {
 protected:
  // File records need an open spill file, so a failed Create stops the test before Make is
  // reached; TMP already points at folder_ by this point because members are constructed before
  // SetUp runs.
  void SetUp() override { ASSERT_TRUE(spill_.Create()); }

  // Both variants are returned behind the CPalmRecord interface, so each test body exercises the
  // same calls and expects the same results from either storage.
  std::unique_ptr<CPalmRecord> Make(std::uint32_t size) {
    if (GetParam() == Variant::Memory) return std::make_unique<CPalmMemoryRecord>(size);
    return std::make_unique<CPalmFileRecord>(spill_, size);
  }

  // Copies GetSize() bytes from the pointer GetData hands out; EXPECT is used instead of ASSERT
  // because gtest's ASSERT cannot return from a function that returns a value.
  static std::vector<std::uint8_t> Bytes(CPalmRecord& record) {
    const std::uint8_t* data = nullptr;
    EXPECT_EQ(record.GetData(&data), kPalmOk);
    return {data, data + record.GetSize()};
  }

  // Declaration order matters: tmp_ reads folder_'s path, and spill_ is created only after TMP is
  // set; destruction runs in reverse, so spill_ goes before TMP and the folder.
  testing::TempFolder folder_;
  testing::ScopedEnv tmp_{"TMP", folder_.path().c_str()};
  SpillFile spill_;
};

TEST_P(PalmRecordTest, StartsZeroFilled) {
  auto record = Make(9);
  EXPECT_EQ(record->GetError(), kPalmOk);
  EXPECT_EQ(record->GetSize(), 9u);
  EXPECT_EQ(Bytes(*record), std::vector<std::uint8_t>(9, 0));
}

// Each write advances the cursor by what it wrote: 4, then 1, then 1 reaches 6, the record size; a
// seventh byte would go at index 6, so it is refused and the cursor stays at 6.
TEST_P(PalmRecordTest, FillingExactlyThenOneMoreByteIsRefused) {
  auto record = Make(6);
  std::uint32_t cursor = 0;
  const std::uint8_t head[4] = {1, 2, 3, 4};
  ASSERT_EQ(record->Write(cursor, 4, head), kPalmOk);
  ASSERT_EQ(record->WriteByte(cursor, 5), kPalmOk);
  ASSERT_EQ(record->WriteByte(cursor, 6), kPalmOk);
  EXPECT_EQ(cursor, 6u);
  EXPECT_EQ(record->WriteByte(cursor, 7), kPalmBadArgument);
  EXPECT_EQ(cursor, 6u);
  EXPECT_EQ(Bytes(*record), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

// Every case runs on a fresh 16-byte record. In the wrap case, 10 + 0xFFFFFFF8 - 1 is 1 in 32
// bits, below the size, so looking only at the last index would let it through.
TEST_P(PalmRecordTest, RefusedWritesLeaveRecordAndCursorAlone) {
  struct Case {
    std::uint32_t position;
    std::uint32_t length;
    bool nullSource;
  };
  const Case cases[] = {
      {12, 5, false},           // ends one byte past the end
      {10, 0xFFFFFFF8u, false},  // pos + len - 1 wraps below the size
      {0, 17, false},           // longer than the record
      {16, 1, false},           // starts at the end
      {3, 0, false},            // nothing to write
      {0, 4, true},             // no source
  };
  // Only up to 17 bytes are really behind this pointer, so the huge-length case must be refused
  // before any byte is read.
  const std::vector<std::uint8_t> source(64, 0xAB);
  for (const Case& c : cases) {
    auto record = Make(16);
    std::uint32_t cursor = c.position;
    EXPECT_EQ(record->Write(cursor, c.length, c.nullSource ? nullptr : source.data()),
              kPalmBadArgument)
        << "position " << c.position << " length " << c.length;
    // A refused write must leave both the cursor and the zero-filled contents untouched.
    EXPECT_EQ(cursor, c.position);
    EXPECT_EQ(Bytes(*record), std::vector<std::uint8_t>(16, 0));
  }
}

// An out pointer must be given and must already hold nullptr; an occupied one is refused and left
// as it was.
TEST_P(PalmRecordTest, OutPointerMustBeGivenAndCleared) {
  auto record = Make(8);
  const std::uint8_t dummy = 0;
  const std::uint8_t* occupied = &dummy;
  EXPECT_EQ(record->GetData(&occupied), kPalmBadArgument);
  EXPECT_EQ(occupied, &dummy);
  EXPECT_EQ(record->GetData(nullptr), kPalmBadArgument);
  EXPECT_EQ(record->GetRange(0, 1, &occupied), kPalmBadArgument);
  EXPECT_EQ(record->GetRange(0, 1, nullptr), kPalmBadArgument);
}

TEST_P(PalmRecordTest, GetRangeReturnsTheAskedBytes) {
  auto record = Make(8);
  std::uint32_t cursor = 0;
  const std::uint8_t bytes[8] = {10, 11, 12, 13, 14, 15, 16, 17};
  ASSERT_EQ(record->Write(cursor, 8, bytes), kPalmOk);
  const std::uint8_t* range = nullptr;
  ASSERT_EQ(record->GetRange(2, 3, &range), kPalmOk);
  EXPECT_EQ(std::vector<std::uint8_t>(range, range + 3), (std::vector<std::uint8_t>{12, 13, 14}));

  struct Bad {
    std::uint32_t offset, length;
  };
  // {8,1} starts at the end, {7,2} ends one past it, {2,0} asks for nothing, and in {4,0xFFFFFFFE}
  // 4 + 0xFFFFFFFE wraps to 2 in 32 bits; each must be refused with out still null.
  for (Bad bad : {Bad{8, 1}, Bad{7, 2}, Bad{2, 0}, Bad{4, 0xFFFFFFFEu}}) {
    const std::uint8_t* out = nullptr;
    EXPECT_EQ(record->GetRange(bad.offset, bad.length, &out), kPalmBadArgument)
        << bad.offset << "+" << bad.length;
    EXPECT_EQ(out, nullptr);
  }
}

// Names each instantiation Memory or File so a failure shows which storage broke.
INSTANTIATE_TEST_SUITE_P(BothVariants, PalmRecordTest,
                         ::testing::Values(Variant::Memory, Variant::File),
                         [](const auto& info) {
                           return info.param == Variant::Memory ? "Memory" : "File";
                         });

// File records take stretches in construction order: five at 0 and seven at 5. Writing seven first
// still lands each record at its own start, and the file is exactly 5 + 7 = 12 bytes long.
TEST(PalmFileRecordTest, RecordsTakeConsecutiveStretchesOfTheSpillFile) {
  testing::TempFolder folder;
  testing::ScopedEnv tmp("TMP", folder.path().c_str());
  SpillFile spill;
  ASSERT_TRUE(spill.Create());
  CPalmFileRecord five(spill, 5);
  CPalmFileRecord seven(spill, 7);
  EXPECT_EQ(five.GetStart(), 0u);
  EXPECT_EQ(seven.GetStart(), 5u);

  std::uint32_t cursor = 0;
  const std::uint8_t a[5] = {1, 1, 1, 1, 1};
  const std::uint8_t b[7] = {2, 2, 2, 2, 2, 2, 2};
  ASSERT_EQ(seven.Write(cursor, 7, b), kPalmOk);
  cursor = 0;
  ASSERT_EQ(five.Write(cursor, 5, a), kPalmOk);
  std::vector<std::uint8_t> whole(12);
  ASSERT_TRUE(spill.ReadAt(0, whole));
  EXPECT_EQ(whole, (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2}));
  std::uint8_t beyond[1];
  EXPECT_FALSE(spill.ReadAt(12, beyond)) << "the file ends with the last stretch";
}

// The cursor starts at 1, so 0x5A lands at index 1. After ReleaseReadBack, a fresh null pointer is
// needed because first is still occupied, and a second GetData must rebuild the same four bytes.
TEST(PalmFileRecordTest, ReadBackBufferIsReleasedOnRequest) {
  testing::TempFolder folder;
  testing::ScopedEnv tmp("TMP", folder.path().c_str());
  SpillFile spill;
  ASSERT_TRUE(spill.Create());
  CPalmFileRecord record(spill, 4);
  std::uint32_t cursor = 1;
  ASSERT_EQ(record.WriteByte(cursor, 0x5A), kPalmOk);
  const std::uint8_t* first = nullptr;
  ASSERT_EQ(record.GetData(&first), kPalmOk);
  EXPECT_EQ(first[1], 0x5A);
  record.ReleaseReadBack();
  const std::uint8_t* again = nullptr;
  ASSERT_EQ(record.GetData(&again), kPalmOk);
  EXPECT_EQ(std::vector<std::uint8_t>(again, again + 4), (std::vector<std::uint8_t>{0, 0x5A, 0, 0}));
}

}  // namespace
}  // namespace quon

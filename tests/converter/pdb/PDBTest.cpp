// The in-memory database of the transfer code: layout, names, parsing of
// untrusted images, and writing through the Sync Manager.

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "converter/pdb/BigEndian.h"
#include "converter/pdb/FolderSyncManager.h"
#include "converter/pdb/PDB.h"
#include "converter/pdb/PalmDatabase.h"
#include "tests/support/RecordingSyncManager.h"
#include "tests/support/TempFolder.h"

namespace quon {
namespace {

using namespace pdb_format;
using Bytes = std::vector<std::uint8_t>;
using testing::RecordingSyncManager;

// Called with no sync manager, PDB_serialize returns the file bytes. An empty optional becomes a
// test failure and an empty vector.
Bytes Serialize(PDB& pdb) {
  auto out = PDB_serialize(pdb);
  EXPECT_TRUE(out.has_value());
  return out.value_or(Bytes{});
}

// offset + length must lie within bytes. Nothing here checks that.
Bytes Slice(const Bytes& bytes, std::size_t offset, std::size_t length) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
          bytes.begin() + static_cast<std::ptrdiff_t>(offset + length)};
}

// PDB_addRecord makes a record of the right size, then PDB_setRecordData fills it. A null record
// is reported and returned as is.
PDBRecord* AddBytes(PDB& pdb, const Bytes& data) {
  PDBRecord* record = PDB_addRecord(pdb, data.size());
  EXPECT_NE(record, nullptr);
  if (record) {
    EXPECT_TRUE(PDB_setRecordData(*record, data.data(), data.size()));
  }
  return record;
}

TEST(PDBTest, EmptyDatabaseIsTheBareHeader) {
  // The clock is read before the database is made, so its creation date can be no earlier than
  // this.
  const auto before = static_cast<std::uint32_t>(std::time(nullptr));
  auto pdb = PDB_new("hypt1.pdb", FourCC("HypH"), FourCC("View"), 0);
  const Bytes file = Serialize(*pdb);
  // With no records and no app-info block, the file is just the 78-byte header.
  ASSERT_EQ(file.size(), 78u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data())), "hypt1.pdb");
  EXPECT_GE(be::Get32(file, kCreationDateOffset), before);
  EXPECT_EQ(be::Get32(file, kModificationDateOffset), be::Get32(file, kCreationDateOffset));
  // The type is followed directly by the creator, eight bytes in all.
  EXPECT_EQ(Slice(file, kTypeOffset, 8), (Bytes{'H', 'y', 'p', 'H', 'V', 'i', 'e', 'w'}));
  // Attributes, version, backup date, offsets, seed and count are all zero.
  EXPECT_EQ(Slice(file, 32, 4), Bytes(4, 0));
  EXPECT_EQ(Slice(file, 44, 16), Bytes(16, 0));
  EXPECT_EQ(Slice(file, 68, 10), Bytes(10, 0));
}

// One 8-byte entry ends at 86. Two zero bytes move the app-info block to 88, a multiple of 4. The
// 6-byte block ends at 94, where the record starts.
TEST(PDBTest, AppInfoIsFourByteAlignedAfterTheEntries) {
  auto pdb = PDB_new("doc", FourCC("HypH"), FourCC("View"), 0);
  const Bytes record{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const Bytes header{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
  AddBytes(*pdb, record);
  ASSERT_TRUE(PDB_setAppInfo(*pdb, header.data(), header.size()));
  const Bytes file = Serialize(*pdb);
  // 88 + 6 bytes of app-info + 10 bytes of record = 104.
  ASSERT_EQ(file.size(), 104u);
  EXPECT_EQ(be::Get32(file, kAppInfoOffsetOffset), 88u);
  EXPECT_EQ(be::Get16(file, kRecordCountOffset), 1);
  // The entry holds the record's offset, 94, followed by four zero bytes.
  EXPECT_EQ(Slice(file, 78, 8), (Bytes{0, 0, 0, 94, 0, 0, 0, 0}));
  EXPECT_EQ(Slice(file, 86, 2), (Bytes{0, 0}));
  EXPECT_EQ(Slice(file, 88, 6), header);
  EXPECT_EQ(Slice(file, 94, 10), record);

  // Without the block the offset goes back to 0 (no stale value).
  ASSERT_TRUE(PDB_setAppInfo(*pdb, nullptr, 0));
  const Bytes again = Serialize(*pdb);
  // 78 + 8 + 10: with no app-info block there are no padding bytes, and the record starts right
  // after the entry at 86.
  EXPECT_EQ(again.size(), 96u);
  EXPECT_EQ(be::Get32(again, kAppInfoOffsetOffset), 0u);
  EXPECT_EQ(be::Get32(again, 78), 86u);
}

// A name of 32 or more bytes keeps its first 28 and gains "...", which makes 31 bytes. A name of
// 31 or fewer is kept whole. Byte 31 is zero in every case and the rest of the field is
// zero-filled.
TEST(PDBTest, LongNamesAreShortenedWithDots) {
  struct Case {
    std::size_t length;
    std::string expected;
  };
  const std::string abc = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";  // 40
  const Case cases[] = {
      {40, abc.substr(0, 28) + "..."},
      {32, abc.substr(0, 28) + "..."},
      {31, abc.substr(0, 31)},
      {5, abc.substr(0, 5)},
  };
  for (const Case& c : cases) {
    const std::string name = abc.substr(0, c.length);
    // The database is made with no name, so only PDB_setName fills the field.
    auto pdb = PDB_new(nullptr, FourCC("HypH"), FourCC("View"), 0);
    PDB_setName(*pdb, name.c_str());
    Bytes expected(32, 0);
    std::memcpy(expected.data(), c.expected.data(), c.expected.size());
    EXPECT_EQ(Bytes(pdb->name, pdb->name + 32), expected) << c.length;
    EXPECT_EQ(pdb->name[31], 0);
  }
}

// Includes an empty record made by PDB_addRecord(…, 0) between two filled ones, to show that a
// zero-length record survives the round trip in its place.
TEST(PDBTest, SerializeThenParseKeepsRecordsNamesAndCodes) {
  auto pdb = PDB_new("round trip", FourCC("ImMH"), FourCC("View"), 0);
  const Bytes a{1, 2, 3}, b{}, c(300, 0x5C);
  AddBytes(*pdb, a);
  PDB_addRecord(*pdb, 0);
  AddBytes(*pdb, c);
  const Bytes file = Serialize(*pdb);

  // Read just before parsing. The parsed dates are checked against it, and parsing keeps the
  // option it was given.
  const auto before = static_cast<std::uint32_t>(std::time(nullptr));
  auto parsed = PDB_parse(file, kPdbOptionHandheld);
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(std::memcmp(parsed->name, pdb->name, 32), 0);
  EXPECT_EQ(parsed->type, FourCC("ImMH"));
  EXPECT_EQ(parsed->creator, FourCC("View"));
  EXPECT_EQ(parsed->option, kPdbOptionHandheld);
  EXPECT_GE(parsed->creationDate, before);
  EXPECT_EQ(parsed->modificationDate, parsed->creationDate);
  ASSERT_EQ(PDB_countRecords(*parsed), 3u);
  auto it = parsed->records.begin();
  EXPECT_EQ(it++->data, a);
  EXPECT_EQ(it++->data, b);
  EXPECT_EQ(it++->data, c);
}

// Builder records carry non-zero attribute and id bytes in their entries. Parsing and
// reserialising must keep them, unlike records made with PDB_addRecord.
TEST(PDBTest, ParsedBuilderFileKeepsEntryAttributesAndIds) {
  CPalmDatabase db("img1.pdb", FourCC("vIMG"), FourCC("View"));
  int status = -1;
  const Bytes r0{1, 1}, r1{2, 2, 2}, r2{3};
  for (const Bytes* r : {&r0, &r1, &r2}) ASSERT_NE(db.AddRecord(r->size(), r->data(), status), nullptr);
  Bytes image;
  ASSERT_EQ(db.SerializeToMemory(image), kPalmOk);

  auto pdb = PDB_parse(image, 0);
  ASSERT_NE(pdb, nullptr);
  const Bytes file = Serialize(*pdb);
  // Three 8-byte entries followed by 2 + 3 + 1 data bytes, with no padding.
  ASSERT_EQ(file.size(), 78u + 24 + 6);
  EXPECT_EQ(Slice(file, 78 + 4, 4), (Bytes{0x40, 0x6F, 0x80, 0x00}));
  EXPECT_EQ(Slice(file, 86 + 4, 4), (Bytes{0x40, 0x6F, 0x81, 0x00}));
  EXPECT_EQ(Slice(file, 94 + 4, 4), (Bytes{0x40, 0x6F, 0x82, 0x00}));
  EXPECT_EQ(Slice(file, 102, 6), (Bytes{1, 1, 2, 2, 2, 3}));
}

TEST(PDBTest, HeaderOnlyImageHasNoRecords) {
  // A 78-byte header whose record count is zero parses as a database with no records.
  Bytes image(78, 0);
  std::memcpy(image.data(), "empty", 5);
  auto pdb = PDB_parse(image, 0);
  ASSERT_NE(pdb, nullptr);
  EXPECT_EQ(PDB_countRecords(*pdb), 0u);
}

// A well-formed image of two records, to spoil one field at a time.
Bytes TwoRecordImage() {
  // 78 header bytes, two entries, then 5 data bytes, 99 in all. Record 0 runs from 94 to 96 (2
  // bytes) and record 1 from 96 to the end (3 bytes).
  Bytes image(78 + 16 + 5, 0);
  std::memcpy(image.data(), "two", 3);
  be::Put16(image, kRecordCountOffset, 2);
  be::Put32(image, 78, 94);
  be::Put32(image, 86, 96);
  return image;
}

TEST(PDBTest, MalformedImagesGiveNull) {
  // The unspoilt image parses, so each case below fails only because of its one change.
  ASSERT_NE(PDB_parse(TwoRecordImage(), 0), nullptr);
  struct Case {
    const char* what;
    Bytes image;
  };
  std::vector<Case> cases;
  cases.push_back({"77 bytes", Bytes(77, 0)});
  cases.push_back({"nothing", Bytes{}});
  {
    Bytes image = TwoRecordImage();
    // 65,535 entries would need 524,280 bytes after the header, far more than the 99 present.
    be::Put16(image, kRecordCountOffset, 0xFFFF);
    cases.push_back({"entries beyond the image", image});
  }
  {
    Bytes image = TwoRecordImage();
    // 93 bytes cut the second entry short by one byte.
    image.resize(78 + 15);
    cases.push_back({"image ends inside the entries", image});
  }
  {
    Bytes image = TwoRecordImage();
    // 93 lies before 94, where the entries end.
    be::Put32(image, 78, 93);
    cases.push_back({"offset inside the entries", image});
  }
  {
    Bytes image = TwoRecordImage();
    // 100 is past the image's 99 bytes.
    be::Put32(image, 86, 100);
    cases.push_back({"offset past the end", image});
  }
  {
    Bytes image = TwoRecordImage();
    be::Put32(image, 86, 0xFFFFFFFFu);
    cases.push_back({"offset far past the end", image});
  }
  {
    Bytes image = TwoRecordImage();
    // 97 for record 0 is greater than the 96 of record 1.
    be::Put32(image, 78, 97);
    cases.push_back({"decreasing offsets", image});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(PDB_parse(c.image, 0), nullptr) << c.what;
  }

  // Equal offsets and an offset at the very end are a zero-size record.
  Bytes edge = TwoRecordImage();
  // Both offsets equal the image size, 99, so both records have zero length and parsing still
  // succeeds.
  be::Put32(edge, 78, 99);
  be::Put32(edge, 86, 99);
  auto pdb = PDB_parse(edge, 0);
  ASSERT_NE(pdb, nullptr);
  EXPECT_EQ(pdb->records.front().data.size(), 0u);
  EXPECT_EQ(pdb->records.back().data.size(), 0u);
}

// Exercises a record's own operations: set, resize, copy and remove.
TEST(PDBTest, RecordOperations) {
  auto pdb = PDB_new("ops", FourCC("WebA"), FourCC("View"), 0);
  PDBRecord* r = PDB_addRecord(*pdb, 4);
  ASSERT_NE(r, nullptr);
  // A new record is zero-filled to the size it was asked for.
  EXPECT_EQ(r->data, Bytes(4, 0));
  const Bytes five{1, 2, 3, 4, 5};
  EXPECT_FALSE(PDB_setRecordData(*r, five.data(), 5));  // longer than the record
  EXPECT_EQ(r->data, Bytes(4, 0));
  // Data shorter than the record fills the front and leaves the rest as it was.
  EXPECT_TRUE(PDB_setRecordData(*r, five.data(), 3));
  EXPECT_EQ(r->data, (Bytes{1, 2, 3, 0}));
  // Growing adds zero bytes at the end. Shrinking cuts from the end.
  ASSERT_TRUE(PDB_resizeRecord(*r, 6));
  EXPECT_EQ(r->data, (Bytes{1, 2, 3, 0, 0, 0}));
  ASSERT_TRUE(PDB_resizeRecord(*r, 2));
  EXPECT_EQ(r->data, (Bytes{1, 2}));

  auto other = PDB_new("other", FourCC("WebA"), FourCC("View"), 0);
  // The copy goes into the other database with its own buffer, which the differing data pointers
  // show.
  PDBRecord* copy = PDB_appendRecordCopy(*other, *r);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->data, r->data);
  EXPECT_NE(copy->data.data(), r->data.data());

  PDBRecord* second = PDB_addRecord(*pdb, 1);
  PDB_removeRecord(*pdb, r);
  ASSERT_EQ(PDB_countRecords(*pdb), 1u);
  EXPECT_EQ(&pdb->records.front(), second);  // the others keep their addresses
  PDB_free(std::move(other));
}

// 65,534 records are accepted. After that, both PDB_addRecord and PDB_appendRecordCopy return null
// and the count stays the same.
TEST(PDBTest, AtMost65534Records) {
  auto pdb = PDB_new("full", FourCC("WebA"), FourCC("View"), 0);
  for (int i = 0; i < 65'534; ++i) ASSERT_NE(PDB_addRecord(*pdb, 0), nullptr) << i;
  EXPECT_EQ(PDB_addRecord(*pdb, 1), nullptr);
  EXPECT_EQ(PDB_appendRecordCopy(*pdb, pdb->records.front()), nullptr);
  EXPECT_EQ(PDB_countRecords(*pdb), 65'534u);
  const Bytes file = Serialize(*pdb);
  EXPECT_EQ(be::Get16(file, kRecordCountOffset), 65'534);
}

// The byte order in memory is checked, not the integer value, so the test holds on a host of
// either byte order. Swapping twice gives back the original value.
TEST(PDBTest, SwapsAreHostToBigEndian) {
  const std::uint16_t v16 = SwapBE16(0x1234);
  const std::uint32_t v32 = SwapBE32(0x12345678);
  const auto* b16 = reinterpret_cast<const std::uint8_t*>(&v16);
  const auto* b32 = reinterpret_cast<const std::uint8_t*>(&v32);
  EXPECT_EQ(Bytes(b16, b16 + 2), (Bytes{0x12, 0x34}));
  EXPECT_EQ(Bytes(b32, b32 + 4), (Bytes{0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(SwapBE32(SwapBE32(0xCAFEBABE)), 0xCAFEBABEu);
}

// ---- handheld form ------------------------------------------------------

std::unique_ptr<PDB> HandheldSample(bool withAppInfo) {
  // The handheld option makes PDB_serialize send the database to a sync manager instead of
  // returning bytes.
  auto pdb = PDB_new("To handheld", FourCC("HypH"), FourCC("View"), kPdbOptionHandheld);
  AddBytes(*pdb, {1, 2, 3});
  AddBytes(*pdb, {4});
  pdb->records.back().entry = {0, 0x40, 0x123456};  // not sent
  if (withAppInfo) {
    const Bytes header{9, 8, 7, 6};
    PDB_setAppInfo(*pdb, header.data(), header.size());
  }
  return pdb;
}

// Runs with and without an app-info block. Either way, Create comes first, then the app-info block
// if there is one, then each record in order, then Close.
TEST(PDBHandheldTest, CallsInOrderWithHandleAndBytes) {
  for (bool withAppInfo : {true, false}) {
    auto pdb = HandheldSample(withAppInfo);
    RecordingSyncManager sync;
    int status = -1;
    // When writing to a sync manager no bytes come back, and a status of 0 means every call
    // succeeded.
    EXPECT_FALSE(PDB_serialize(*pdb, &sync, &status).has_value());
    EXPECT_EQ(status, 0);

    using K = RecordingSyncManager::Kind;
    std::vector<K> kinds;
    for (const auto& call : sync.calls) kinds.push_back(call.kind);
    std::vector<K> expected{K::Create};
    if (withAppInfo) expected.push_back(K::AppInfo);
    expected.insert(expected.end(), {K::Record, K::Record, K::Close});
    ASSERT_EQ(kinds, expected);

    const auto& create = sync.calls.front();
    EXPECT_EQ(create.creator, FourCC("View"));
    EXPECT_EQ(create.type, FourCC("HypH"));
    EXPECT_EQ(create.name, "To handheld");
    std::size_t next = 1;
    if (withAppInfo) {
      // 7 is the handle the recording manager deals in, and every call after Create must pass it
      // on.
      EXPECT_EQ(sync.calls[next].handle, 7);
      EXPECT_EQ(sync.calls[next++].bytes, (Bytes{9, 8, 7, 6}));
    }
    EXPECT_EQ(sync.calls[next].handle, 7);
    EXPECT_EQ(sync.calls[next++].bytes, (Bytes{1, 2, 3}));
    EXPECT_EQ(sync.calls[next++].bytes, (Bytes{4}));
    EXPECT_EQ(sync.calls[next].handle, 7);
  }
}

// failAt is the index of the recorded call that fails. A failed Create ends everything. Any later
// failure skips the rest of the writes but still ends with Close.
TEST(PDBHandheldTest, FailureStopsTheWritesButClosesTheDatabase) {
  using K = RecordingSyncManager::Kind;
  struct Case {
    int failAt;
    std::vector<K> kinds;
  };
  const Case cases[] = {
      {0, {K::Create}},                                      // nothing to close
      {1, {K::Create, K::AppInfo, K::Close}},                // app-info refused
      {2, {K::Create, K::AppInfo, K::Record, K::Close}},     // first record refused
      {4, {K::Create, K::AppInfo, K::Record, K::Record, K::Close}},  // close refused
  };
  for (const Case& c : cases) {
    auto pdb = HandheldSample(true);
    RecordingSyncManager sync;
    sync.failAt = c.failAt;
    int status = 0;
    EXPECT_FALSE(PDB_serialize(*pdb, &sync, &status).has_value());
    // The status returned is the recording manager's own failure code, passed through as is.
    EXPECT_EQ(status, sync.failCode) << c.failAt;
    std::vector<K> kinds;
    for (const auto& call : sync.calls) kinds.push_back(call.kind);
    EXPECT_EQ(kinds, c.kinds) << c.failAt;
  }

  // Asking for the handheld form with no sync manager gives no bytes and a non-zero status.
  auto pdb = HandheldSample(false);
  int status = 0;
  EXPECT_FALSE(PDB_serialize(*pdb, nullptr, &status).has_value());
  EXPECT_NE(status, 0);
}

TEST(PDBHandheldTest, ThroughTheFolderBackend) {
  testing::TempFolder user;
  hotsync::FolderSyncManager sync(user.path());
  auto pdb = HandheldSample(true);
  int status = -1;
  EXPECT_FALSE(PDB_serialize(*pdb, &sync, &status).has_value());
  ASSERT_EQ(status, 0);

  // The folder backend writes the database under the user folder as handheld/<name>.pdb.
  const Bytes file = testing::ReadFileBytes(user.path() / "handheld" / "To handheld.pdb");
  auto back = PDB_parse(file, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back->name)), "To handheld");
  EXPECT_EQ(back->type, FourCC("HypH"));
  ASSERT_EQ(PDB_countRecords(*back), 2u);
  // The app-info block sits before record 0; parsing does not take it over.
  EXPECT_EQ(be::Get32(file, kAppInfoOffsetOffset), 78u + 16);
  EXPECT_EQ(back->records.front().data, (Bytes{1, 2, 3}));
  EXPECT_EQ(back->records.back().data, (Bytes{4}));
}

}  // namespace
}  // namespace quon

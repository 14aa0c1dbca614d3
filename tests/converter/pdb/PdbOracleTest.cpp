// Files written by CPalmDatabase and PDB_serialize, read back by an
// independent reader: Perl's Palm::PDB (tests/support/pdb_dump.pl).

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "converter/pdb/PDB.h"
#include "converter/pdb/PalmDatabase.h"
#include "tests/support/PalmPdbDump.h"
#include "tests/support/TempFolder.h"

namespace quon {
namespace {

using namespace pdb_format;
using Bytes = std::vector<std::uint8_t>;

// Two lowercase hex digits per byte; for example {0x0A, 0xFF} gives "0aff". The 3-byte buffer
// holds two digits plus snprintf's terminator.
std::string Hex(const Bytes& bytes) {
  std::string out;
  char digits[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    out += digits;
  }
  return out;
}

// One record as the oracle reports it: its bytes, its attribute byte and its 24-bit unique id.
struct ExpectedRecord {
  Bytes data;
  std::uint8_t attribute;
  std::uint32_t id;
};

// What pdb_dump.pl prints for a database with these facts.
std::string Expected(const std::string& name, const std::string& type, const std::string& creator,
                     std::uint16_t attributes, const Bytes* appInfo,
                     const std::vector<ExpectedRecord>& records) {
  // The name is printed as hex of its raw bytes, so non-ASCII bytes such as 0xE9 compare exactly;
  // each record line holds its index, size, attribute, six-digit id and the zlib CRC-32 of its
  // data.
  std::ostringstream out;
  char line[64];
  out << "name " << Hex(Bytes(name.begin(), name.end())) << "\n";
  out << "type " << type << "\ncreator " << creator << "\n";
  std::snprintf(line, sizeof line, "attributes %04x\n", attributes);
  out << line;
  out << "appinfo " << (appInfo ? Hex(*appInfo) : "none") << "\n";
  out << "records " << records.size() << "\n";
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& data = records[i].data;
    std::snprintf(line, sizeof line, "record %zu %zu %02x %06x %08lx\n", i, data.size(),
                  records[i].attribute, records[i].id,
                  crc32(0, data.data(), static_cast<uInt>(data.size())));
    out << line;
  }
  return out.str();
}

// Compares the oracle's output line by line, so a failure names the line.
void ExpectSameLines(const std::string& actual, const std::string& expected) {
  // Reads both texts in step and stops only when both have ended; ASSERT stops at the first
  // differing line, so the message names only that line.
  std::istringstream a(actual), e(expected);
  std::string la, le;
  int line = 1;
  while (true) {
    const bool moreA = static_cast<bool>(std::getline(a, la));
    const bool moreE = static_cast<bool>(std::getline(e, le));
    if (!moreA && !moreE) return;
    ASSERT_EQ(la, le) << "line " << line;
    ++line;
  }
}

std::string Dump(const std::filesystem::path& file) { return testing::PalmPdbDump(file); }

// Sizes 1, 17, 0xFFFF, 300 and 2, with byte i = (i*31 + size) mod 256; for size 17, byte 1 is 31 +
// 17 = 48, so records of different sizes also differ in content.
std::vector<Bytes> SampleRecords() {
  std::vector<Bytes> records;
  for (std::size_t size : {1u, 17u, 0xFFFFu, 300u, 2u}) {
    Bytes r(size);
    for (std::size_t i = 0; i < size; ++i) r[i] = static_cast<std::uint8_t>(i * 31 + size);
    records.push_back(r);
  }
  return records;
}

class PdbOracleTest : public ::testing::Test {
 protected:
  testing::TempFolder folder_;
  testing::ScopedEnv tmp_{"TMP", folder_.path().c_str()};
};

// Memory and spill storage must give files that the oracle reads identically: attribute 0x40 on
// each record and ids 0x6F8000 + 256*i, so the third record (i = 2) gets 0x6F8200.
TEST_F(PdbOracleTest, BuilderFilesInBothModes) {
  for (std::uint8_t mode : {CPalmDatabase::kStorageMemory, CPalmDatabase::kStorageSpill}) {
    CPalmDatabase db("Sunset \xE9t\xE9", FourCC("vIMG"), FourCC("View"), mode);
    std::vector<ExpectedRecord> expected;
    int status = -1;
    std::uint32_t i = 0;
    for (const Bytes& r : SampleRecords()) {
      ASSERT_NE(db.AddRecord(r.size(), r.data(), status), nullptr);
      expected.push_back({r, 0x40, 0x6F8000 + 256 * i++});
    }
    const auto file = folder_ / "image.pdb";
    ASSERT_EQ(db.WriteToFile(file), kPalmOk);
    SCOPED_TRACE(mode == CPalmDatabase::kStorageMemory ? "memory" : "spill");
    ExpectSameLines(Dump(file), Expected("Sunset \xE9t\xE9", "vIMG", "View", 0, nullptr, expected));
  }
}

// The 32-bit field is 0x406F8000 + 256*i. At i = 36992 it is 0x406F8000 + 0x908000 = 0x41000000,
// so the id carries into the attribute byte, giving attribute 0x41 and id 0.
TEST_F(PdbOracleTest, BuilderIdsCarryIntoTheAttributeByte) {
  CPalmDatabase db("Carry", FourCC("NVid"), FourCC("View"), CPalmDatabase::kStorageSpill);
  std::vector<ExpectedRecord> expected;
  int status = -1;
  for (std::uint32_t i = 0; i < 36'993; ++i) {
    const std::uint8_t byte = static_cast<std::uint8_t>(i);
    ASSERT_NE(db.AddRecord(1, &byte, status), nullptr);
    const std::uint32_t field = 0x406F8000u + 256 * i;
    expected.push_back({{byte}, static_cast<std::uint8_t>(field >> 24), field & 0xFFFFFF});
  }
  ASSERT_EQ(expected.back().attribute, 0x41);
  const auto file = folder_ / "video.pdb";
  ASSERT_EQ(db.WriteToFile(file), kPalmOk);
  ExpectSameLines(Dump(file), Expected("Carry", "NVid", "View", 0, nullptr, expected));
}

// The last constructor argument 1 shows up as database attributes 0x0001; this database has no
// records and no app info.
TEST_F(PdbOracleTest, ResourceBuilderFile) {
  CPalmDatabase db("Res", FourCC("vIMG"), FourCC("View"), CPalmDatabase::kStorageMemory, 1);
  const auto file = folder_ / "res.pdb";
  ASSERT_EQ(db.WriteToFile(file), kPalmOk);
  ExpectSameLines(Dump(file), Expected("Res", "vIMG", "View", 0x0001, nullptr, {}));
}

// The 32-character name comes back as its first 28 characters plus "...", 31 in all.
TEST_F(PdbOracleTest, SerializedPdbWithAndWithoutAppInfo) {
  for (bool withAppInfo : {true, false}) {
    auto pdb = PDB_new("A fairly long web archive name!!", FourCC("WebA"), FourCC("View"), 0);
    std::vector<ExpectedRecord> expected;
    for (const Bytes& r : SampleRecords()) {
      PDBRecord* record = PDB_addRecord(*pdb, r.size());
      ASSERT_NE(record, nullptr);
      ASSERT_TRUE(PDB_setRecordData(*record, r.data(), r.size()));
      expected.push_back({r, 0, 0});
    }
    // PDB_addRecord leaves attribute and id at 0, so only the first record carries set values, to
    // show that serialize writes what it is given.
    pdb->records.front().entry.attribute = 0x40;  // kept from a parsed image
    pdb->records.front().entry.uniqueId = 0xABCDEF;
    expected.front().attribute = 0x40;
    expected.front().id = 0xABCDEF;
    const Bytes header{'Q', 'H', 0, 1, 2, 3, 4};
    if (withAppInfo) {
      ASSERT_TRUE(PDB_setAppInfo(*pdb, header.data(), header.size()));
    }

    auto image = PDB_serialize(*pdb);
    ASSERT_TRUE(image.has_value());
    const auto file = folder_ / "archive.pdb";
    // The serialized image is written out unchanged so that the Perl reader sees exactly the bytes
    // PDB_serialize produced.
    testing::WriteFileBytes(file, *image);
    ExpectSameLines(Dump(file), Expected("A fairly long web archive na...", "WebA", "View", 0,
                                   withAppInfo ? &header : nullptr, expected));
  }
}

}  // namespace
}  // namespace quon

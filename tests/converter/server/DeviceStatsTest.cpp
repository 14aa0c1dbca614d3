/*
 * Keeps a table of device records (identity, total, since-start count, IPv4 address, first and
 * last time) through free functions: DeviceStats_init loads a file, DeviceStats_count adds use,
 * DeviceStats_records reads the table, DeviceStats_save writes it, and DecodeDeviceFile parses a
 * file image. The files here are built by Python's struct module: a little-endian 32-bit length,
 * the NUL-terminated identity, a signed 32-bit total, four address bytes and two unsigned 32-bit
 * times. The tests cover order across load and save, saves killed midway, damaged tails, oversized
 * or NUL-bearing identities, and counting.
 */
#include "converter/server/DeviceStats.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/KilledWrite.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace quon;
using quon::testing::ReadFileBytes;
using quon::testing::RunCommand;
using quon::testing::TempFolder;

// Writes device.dat with Python's struct: each record is (identity, total,
// address, last, first); `tail` is appended raw (a cut record, a bad length).
void MakeDeviceFile(const std::filesystem::path& file, const std::string& records, const std::string& tail = "") {
  // The script reaches python3 through a quoted heredoc; the path goes in as argv[1], and tail is
  // spliced in as a Python bytes expression, so it may be any raw or malformed suffix.
  RunCommand("python3 - '" + file.string() + "' <<'EOF'\n"
             "import struct, sys\n"
             "out = b''\n"
             "for ident, total, addr, last, first in [" + records + "]:\n"
             "    data = ident.encode() + b'\\0'\n"
             "    out += struct.pack('<I', len(data)) + data + struct.pack('<i', total) + bytes(addr)"
             " + struct.pack('<II', last, first)\n"
             "out += " + (tail.empty() ? std::string("b''") : tail) + "\n"
             "open(sys.argv[1], 'wb').write(out)\n"
             "EOF\n");
}

std::vector<std::string> Identities(const std::vector<DeviceRecord>& records) {
  std::vector<std::string> ids;
  for (const auto& r : records) ids.push_back(r.identity);
  return ids;
}

// Loading reverses the file order and saving keeps the table order, so a load-save-load cycle
// returns to the original order. Loaded records start with sinceStart 0, and 4000000000 is above
// the signed 32-bit maximum of 2147483647.
TEST(DeviceStats, LoadAndSaveReverseTheOrder) {
  TempFolder folder;
  const auto file = folder / "device.dat";
  MakeDeviceFile(file, "('first', 3, [127,0,0,1], 4000000000, 100), ('second', 1, [10,1,2,3], 7, 6)");
  DeviceStats_init(file);
  auto records = DeviceStats_records();
  EXPECT_EQ(Identities(records), (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(records[1].total, 3);
  EXPECT_EQ(records[1].sinceStart, 0);
  EXPECT_EQ(records[1].lastTime, 4000000000);  // unsigned on disk: past 2038
  EXPECT_EQ(records[0].address, (std::array<std::uint8_t, 4>{10, 1, 2, 3}));
  ASSERT_EQ(DeviceStats_save(file), 0);
  const auto saved = DecodeDeviceFile(ReadFileBytes(file));
  EXPECT_EQ(Identities(saved), (std::vector<std::string>{"second", "first"}));
  DeviceStats_init(file);
  EXPECT_EQ(Identities(DeviceStats_records()), (std::vector<std::string>{"first", "second"}));
}

// After the helper's runs of the save, only device.dat may remain in the folder, and it must still
// decode to the one record.
TEST(DeviceStats, AKilledSaveLeavesNothingAfterTheNextSave) {
  TempFolder folder;
  const auto file = folder / "device.dat";
  MakeDeviceFile(file, "('first', 3, [127,0,0,1], 4000000000, 100)");
  DeviceStats_init(file);
  quon::testing::ExpectKilledWritesLeaveNothing(folder.path(), [&] { ASSERT_EQ(DeviceStats_save(file), 0); });
  EXPECT_EQ(quon::testing::ListFolder(folder.path()), (std::set<std::string>{"device.dat"}));
  EXPECT_EQ(Identities(DecodeDeviceFile(ReadFileBytes(file))), (std::vector<std::string>{"first"}));
}

// Each row appends a broken tail after two whole records, and decoding keeps those two; a length
// of 1024 with 1023 bytes plus NUL is whole and yields a third record, while 1025 does not, and
// b'\1\0' is too short for a length field.
TEST(DeviceStats, DamagedFilesLoadWhatIsWhole) {
  TempFolder folder;
  const auto file = folder / "device.dat";
  const std::string two = "('a', 1, [1,2,3,4], 5, 6), ('b', 2, [1,2,3,4], 5, 6)";
  const struct {
    const char* tail;
    std::size_t records;
  } rows[] = {
      {"struct.pack('<I', 4) + b'cut'", 2},                // last record cut short
      {"struct.pack('<I', 0x7FFFFFFF) + b'x' * 64", 2},    // enormous length
      {"struct.pack('<i', -5) + b'x' * 64", 2},            // negative length
      {"struct.pack('<I', 0) + b'x' * 64", 2},             // no identity at all
      {"struct.pack('<I', 3) + b'abc' + b'\\0' * 16", 2},  // identity without its NUL
      {"struct.pack('<I', 1025) + b'x' * 1024 + b'\\0' + b'\\0' * 16", 2},
      {"struct.pack('<I', 1024) + b'x' * 1023 + b'\\0' + b'\\0' * 16", 3},
      {"b'\\1\\0'", 2},
  };
  for (const auto& row : rows) {
    MakeDeviceFile(file, two, row.tail);
    EXPECT_EQ(DecodeDeviceFile(ReadFileBytes(file)).size(), row.records) << row.tail;
  }
  // A missing file makes the load return -1.
  EXPECT_EQ(DeviceStats_load(folder / "missing.dat"), -1);
}

// abc is counted at 100 and 102, so it has total 2, sinceStart 2, firstTime 100 and lastTime 102;
// ID_empty is counted once.
TEST(DeviceStats, CountsPerIdentity) {
  TempFolder folder;
  DeviceStats_init(folder / "none.dat");
  in_addr local{};
  ::inet_pton(AF_INET, "127.0.0.1", &local);
  DeviceStats_count("abc", local, 100);
  DeviceStats_count("ID_empty", local, 101);
  DeviceStats_count("abc", local, 102);
  const auto records = DeviceStats_records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].identity, "ID_empty");
  EXPECT_EQ(records[0].total, 1);
  EXPECT_EQ(records[1].identity, "abc");
  EXPECT_EQ(records[1].total, 2);
  EXPECT_EQ(records[1].sinceStart, 2);
  EXPECT_EQ(records[1].firstTime, 100);
  EXPECT_EQ(records[1].lastTime, 102);
  EXPECT_EQ(records[1].address, (std::array<std::uint8_t, 4>{127, 0, 0, 1}));

  // Whatever a client sends as its identity, the saved file loads again.
  DeviceStats_count(std::string(5000, 'x'), local, 103);
  DeviceStats_count(std::string("nul\0inside", 10), local, 104);
  ASSERT_EQ(DeviceStats_save(folder / "device.dat"), 0);
  const auto reloaded = DecodeDeviceFile(ReadFileBytes(folder / "device.dat"));
  ASSERT_EQ(reloaded.size(), 4u);
  EXPECT_EQ(reloaded[0].identity, "nul");
  EXPECT_EQ(reloaded[1].identity.size(), kMaxDeviceIdentityBytes - 1);
}

}  // namespace

/*
 * Keeps per-device request statistics in one locked, process-wide list, and moves them to and from
 * a binary file. Counting searches the list by identity and puts new devices at the front. Load
 * appends decoded records without clearing, so init clears first. Save copies the list under the
 * lock and writes the file outside it. The in-memory sinceStart count is never written to the
 * file.
 */
#include "converter/server/DeviceStats.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "converter/server/ServerLog.h"
#include "converter/server/ServerThreads.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/ReadFile.h"
#include "platform/log/Log.h"

namespace quon {
namespace {

// Far more devices than any server has seen; a larger file is not read.
constexpr std::uintmax_t kMaxDeviceFileBytes = 64 << 20;

// Records stay in most-recently-added-first order; a deque makes adding at the front cheap.
struct Statistics {
  std::mutex lock;  // never re-initialised: a restart may meet threads of the last run
  std::deque<DeviceRecord> records;
};

// The one shared instance, made on first use and never destroyed.
Statistics& Stats() {
  static NeverDestroyed<Statistics> stats;
  return stats.Get();
}

// File numbers are little-endian, unlike the database format's.
std::uint32_t Read32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void Write32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

// Each record is: LE32 n, n identity bytes ending in NUL, LE32 total, 4 address bytes, LE32 last
// time, LE32 first time. Example: identity "abc" gives n = 4 and a 24-byte record. Decoding stops
// at the first malformed or truncated record and keeps those before it.
std::vector<DeviceRecord> DecodeDeviceFile(std::span<const std::uint8_t> bytes) {
  std::vector<DeviceRecord> records;
  std::size_t at = 0;
  while (bytes.size() - at >= 4) {
    const std::uint32_t n = Read32(bytes, at);
    if (n == 0 || n > kMaxDeviceIdentityBytes) break;
    if (bytes.size() - at - 4 < n + 16u) break;
    const std::uint8_t* identity = bytes.data() + at + 4;
    if (identity[n - 1] != 0) break;
    DeviceRecord record;
    // strnlen cuts the identity at its first NUL, so an identity that had embedded NULs is
    // shortened.
    record.identity.assign(reinterpret_cast<const char*>(identity), ::strnlen(reinterpret_cast<const char*>(identity), n));
    const std::size_t fields = at + 4 + n;
    record.total = static_cast<std::int32_t>(Read32(bytes, fields));
    std::memcpy(record.address.data(), bytes.data() + fields + 4, 4);
    record.lastTime = Read32(bytes, fields + 8);
    record.firstTime = Read32(bytes, fields + 12);
    records.push_back(std::move(record));
    at = fields + 16;
  }
  return records;
}

std::vector<std::uint8_t> EncodeDeviceFile(std::span<const DeviceRecord> records) {
  std::vector<std::uint8_t> out;
  for (const DeviceRecord& record : records) {
    // The identity is cut at its first NUL and to at most kMaxDeviceIdentityBytes - 1 bytes. With
    // its terminator, it then stays within the limit the decoder enforces.
    const std::string identity = record.identity.substr(0, std::min(record.identity.find('\0'), kMaxDeviceIdentityBytes - 1));
    Write32(out, static_cast<std::uint32_t>(identity.size() + 1));
    out.insert(out.end(), identity.begin(), identity.end());
    out.push_back(0);
    Write32(out, static_cast<std::uint32_t>(record.total));
    out.insert(out.end(), record.address.begin(), record.address.end());
    Write32(out, static_cast<std::uint32_t>(record.lastTime));
    Write32(out, static_cast<std::uint32_t>(record.firstTime));
  }
  return out;
}

std::filesystem::path DeviceFilePath() {
  const std::filesystem::path folder = ServerFolder();
  return folder.empty() ? std::filesystem::path{} : folder / "device.dat";
}

// The list is cleared first because loading only adds records.
void DeviceStats_init(const std::filesystem::path& file) {
  DeviceStats_clear();
  DeviceStats_load(file);
}

void DeviceStats_clear() {
  const std::lock_guard<std::mutex> guard(Stats().lock);
  Stats().records.clear();
}

int DeviceStats_load(const std::filesystem::path& file) {
  log::Console("\nLoading device ID statistics\n");
  std::string bytes;
  // On a read failure, or a file over 64 MiB, the list is left untouched.
  if (fs::ReadFileCapped(file, kMaxDeviceFileBytes, bytes) != 0) return -1;
  const auto records = DecodeDeviceFile(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  const std::lock_guard<std::mutex> guard(Stats().lock);
  // Pushing each record to the front reverses the file's order in memory.
  for (const DeviceRecord& record : records) Stats().records.push_front(record);
  return 0;
}

int DeviceStats_save(const std::filesystem::path& file) {
  log::Console("\nSaving device ID statistics\n");
  std::vector<std::uint8_t> bytes;
  {
    const std::lock_guard<std::mutex> guard(Stats().lock);
    // The copy is taken under the lock, so counting is not held up by the file write below.
    const std::vector<DeviceRecord> list(Stats().records.begin(), Stats().records.end());
    bytes = EncodeDeviceFile(list);
  }
  return fs::WriteFileAtomically(file, bytes) ? 0 : -1;
}

void DeviceStats_count(std::string_view identity, const in_addr& client, std::int64_t now) {
  // Trimmed the same way as on save, so the lookup matches records that came back from the file.
  identity = identity.substr(0, std::min(identity.find('\0'), kMaxDeviceIdentityBytes - 1));
  const std::lock_guard<std::mutex> guard(Stats().lock);
  // A linear search; a known device keeps its first address and first time.
  for (DeviceRecord& record : Stats().records) {
    if (record.identity == identity) {
      record.lastTime = now;
      ++record.total;
      ++record.sinceStart;
      return;
    }
  }
  // Only a new device records the client address, which is copied as stored in s_addr.
  DeviceRecord record;
  record.identity = std::string(identity);
  record.total = 1;
  record.sinceStart = 1;
  std::memcpy(record.address.data(), &client.s_addr, 4);
  record.firstTime = now;
  record.lastTime = now;
  Stats().records.push_front(std::move(record));
}

std::vector<DeviceRecord> DeviceStats_records() {
  const std::lock_guard<std::mutex> guard(Stats().lock);
  return {Stats().records.begin(), Stats().records.end()};
}

}  // namespace quon

#pragma once
// Requests counted per handheld, by device identity ("Pragma: device-ID=" or
// the query form's "SN=", "ID_empty" without one). Loaded from "device.dat"
// in the server folder at each start and counted per request. The converter
// never saves them (only a publisher's console did).
//
// device.dat: records one after the other, every number 32-bit little-endian:
//   n (identity length with its NUL, 1..1024), the identity and its NUL,
//   total requests, the client's IPv4 address (4 raw bytes), last time,
//   first time (seconds since 1970, unsigned).

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quon {

inline constexpr std::size_t kMaxDeviceIdentityBytes = 1024;  // with the NUL

struct DeviceRecord {
  std::string identity;
  std::int32_t total = 0;
  std::int32_t sinceStart = 0;
  std::array<std::uint8_t, 4> address{};  // as received (network order)
  std::int64_t lastTime = 0;
  std::int64_t firstTime = 0;
};

// The records of a file in file order. Reading stops at the first record
// that is cut short or whose length is out of range (no NUL at n-1, n = 0
// or n > 1024); the records before it count.
std::vector<DeviceRecord> DecodeDeviceFile(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> EncodeDeviceFile(std::span<const DeviceRecord> records);

// <server folder>/device.dat
std::filesystem::path DeviceFilePath();

// The process-wide statistics, under their own lock. Loading puts each
// record at the head of the list and saving writes from the head, so a load
// and a save reverse the order (kept: the file has always behaved so).
void DeviceStats_init(const std::filesystem::path& file);
int DeviceStats_load(const std::filesystem::path& file);
// Empties the list (the server's stop releases it).
void DeviceStats_clear();  // 0, or -1 when it cannot be read
int DeviceStats_save(const std::filesystem::path& file);  // 0, or -1 when it cannot be written
// One request of a device; the identity is cut at a NUL and to 1023 bytes so
// that a saved file always loads again.
void DeviceStats_count(std::string_view identity, const in_addr& client, std::int64_t now);
// The list, head first.
std::vector<DeviceRecord> DeviceStats_records();

}  // namespace quon

// The device statistics file on arbitrary bytes: reading stops at the first
// bad record without reading out of bounds, and what it reads writes back
// to bytes that read the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "converter/server/DeviceStats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto records = quon::DecodeDeviceFile(std::span<const std::uint8_t>(data, size));
  const auto bytes = quon::EncodeDeviceFile(records);
  const auto again = quon::DecodeDeviceFile(bytes);
  if (again.size() != records.size()) std::abort();
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (again[i].identity != records[i].identity || again[i].total != records[i].total ||
        again[i].address != records[i].address || again[i].lastTime != records[i].lastTime ||
        again[i].firstTime != records[i].firstTime) {
      std::abort();
    }
  }
  return 0;
}

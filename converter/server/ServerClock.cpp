/*
 * Reads the monotonic and wall clocks and turns seconds into the C library's fixed asctime text,
 * with "?\n" whenever conversion fails.
 */
#include "converter/server/ServerClock.h"

#include <chrono>
#include <ctime>

namespace quon {

std::uint32_t TickCount() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  // The cast keeps the low 32 bits, so the count wraps about every 49.7 days.
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::int64_t WallClockSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string UtcTimeText(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  char text[64];  // asctime_r needs 26 bytes
  // tm_year counts from 1900, so the limit keeps the year at 9999 or below, which fits asctime's
  // 26 bytes.
  if (gmtime_r(&t, &parts) == nullptr || parts.tm_year > 8099 || asctime_r(&parts, text) == nullptr) return "?\n";
  return text;
}

std::string LocalTimeText(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  char text[64];
  if (localtime_r(&t, &parts) == nullptr || parts.tm_year > 8099 || asctime_r(&parts, text) == nullptr) return "?\n";
  return text;
}

}  // namespace quon

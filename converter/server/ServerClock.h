#pragma once
// Times as the server prints and counts them: a millisecond tick count that
// wraps like the old 32-bit one, and the C library's fixed English texts.

#include <cstdint>
#include <string>

namespace quon {

// Milliseconds of a monotonic clock, wrapping at 2^32 (forward delays and
// the bookmark page counter rely on the wrap being harmless).
std::uint32_t TickCount();

// Seconds since 1970, wall clock.
std::int64_t WallClockSeconds();

// "Thu Jan  1 00:00:00 1970\n" in UTC and in local time (the texts of
// asctime and ctime, with their line feed); "?\n" for a time the calendar
// functions cannot take.
std::string UtcTimeText(std::int64_t seconds);
std::string LocalTimeText(std::int64_t seconds);

}  // namespace quon

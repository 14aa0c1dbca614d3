#pragma once
// Content-based image format detection, limited to the twelve formats the
// converter reads: the image library's own module tests first, then a
// compiled-in signature table (the lines the library would read from
// "magic.mgk"), and for files the extension of the two formats that carry no
// signature (Targa, JBIG). The result is the module name the read is forced
// to, so the library never picks a format of its own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quon {

// Bytes of a file or block that detection looks at (Photo CD's signature sits
// at 2,048).
inline constexpr size_t kDetectBytes = 3328;

// The twelve modules, by the names a read is forced with.
// BMP GIF JPEG PNG MNG JNG TIFF DCM JBIG PCD PICT TGA XBM XPM
// (MNG and JNG are read by the PNG module under their own names.)

// One test of a signature line: bytes at a signed offset, optionally negated.
struct MagicTest {
  std::int64_t offset = 0;
  std::string bytes;  // at most kMagicMaxBytes
  bool truth = true;  // false for a "!" test
};

struct MagicEntry {
  std::string format;
  std::vector<MagicTest> tests;  // all must match
};

inline constexpr size_t kMagicMaxBytes = 64;
inline constexpr size_t kMagicMaxEntries = 255;
inline constexpr size_t kMagicMaxLine = 1663;

// Receives each syntax report of the parser, text complete with its line end.
using MagicReport = std::function<void(const std::string& text)>;

// Parses signature lines (a null-terminated array) into entries. Bad lines are
// reported and skipped; entries beyond 255 are ignored with a warning.
std::vector<MagicEntry> ParseMagicLines(const char* const* lines, const MagicReport& report);

// True when the entry matches the first `data.size()` bytes.
bool MagicEntryMatches(const MagicEntry& entry, std::span<const std::uint8_t> data);

// Loads the compiled-in table for "magic.mgk" (any case), once per process;
// nonzero when a table exists afterwards.
int ReadMagicConfiguration(const char* name);
// How many times the compiled-in table has been parsed (1 after first use).
int MagicTableLoadCount();

// The library's detection step: module tests, then the table. Writes the
// format name the library or table gives (or "") and returns 1 when found.
int GetMagicInfo(const std::uint8_t* bytes, size_t length, std::string& formatName);

// The module a read of these bytes is forced to, or "" when the bytes are not
// one of the twelve formats. `extension` (with or without its dot, any case)
// names Targa and JBIG files; pass "" for memory blocks.
std::string DetectImageFormat(std::span<const std::uint8_t> data, std::string_view extension);

// Maps a format name of the library or the table to the module to force, or
// "" when it is none of the twelve.
std::string ModuleForFormat(std::string_view format);

}  // namespace quon

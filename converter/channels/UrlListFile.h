#pragma once
// The URL list files "qvconduit.dat" and "qvconduit_mc.dat": plain ASCII, no
// header, one line per entry in list order, each ended by a single LF:
//
//   <address> SP <flag word> SP <level> SP <size> LF
//
// The flag word is "-" without H, N or E, else the letters of the set flags
// in the order H N E, E followed at once by nine digits: link depth (2),
// maximum size in KB (5), disallow images (1), constrain domain (1). Level
// and size are decimal. textLength, modifiedTime, slot and the queue-only
// flags are not stored. The HotSync conduit reads these files too.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "converter/channels/UrlList.h"

namespace quon {

// Files larger than this are refused as damaged (a list of thousands of
// addresses is a few hundred KB).
inline constexpr std::uintmax_t kMaxUrlListFileBytes = 64u << 20;

// The address with its blanks and control bytes written as %XX (upper-case
// hex): the form in which an address can stand in a list file's line.
std::string URLList_EscapeAddress(std::string_view address);

// The entry's line without its LF. The address's control bytes and blanks are
// written as %XX (a raw one would split the line); the option block is
// clamped to its widths (depth 0..99, size 0..99999, switches 0..9).
std::string URLList_FormatEntry(const URLEntry& entry);

// Every line, each with its LF; nullopt for an empty list.
std::optional<std::string> URLList_Serialize(const URLList& list);

// Appends the entries of a list file's bytes at the end of the list. Never
// fails: an unterminated last line, an empty line or address, and an address
// already in the list are skipped; a CR before the LF is dropped; missing
// fields read as "-" and 0; an option field of the E block that is short or
// not all digits reads as 0. Returns the number of entries added.
std::size_t URLList_ReadText(URLList& list, std::string_view bytes);

// Writes the list file atomically (an empty list gives an empty file). 0, or
// the errno of the failure, in which case the old file is untouched.
int URLList_Write(const URLList& list, const std::filesystem::path& file);

// Appends the file's entries (the caller clears the list first). A missing
// file adds nothing and is no error. 0, or an errno when the file exists but
// cannot be read (EFBIG above kMaxUrlListFileBytes); nothing is added then.
int URLList_Read(URLList& list, const std::filesystem::path& file);

}  // namespace quon

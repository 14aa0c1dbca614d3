#pragma once
// The Palm database file layout shared by the builder, the in-memory database,
// the Sync Manager's folder stand-in and the tests. Every number is big-endian.

#include <cstddef>
#include <cstdint>

namespace quon::pdb_format {

// The 78-byte header.
inline constexpr std::size_t kNameOffset = 0;
inline constexpr std::size_t kNameSize = 32;  // NUL padded
inline constexpr std::size_t kAttributesOffset = 32;
inline constexpr std::size_t kVersionOffset = 34;
inline constexpr std::size_t kCreationDateOffset = 36;
inline constexpr std::size_t kModificationDateOffset = 40;
inline constexpr std::size_t kBackupDateOffset = 44;
inline constexpr std::size_t kModificationNumberOffset = 48;
inline constexpr std::size_t kAppInfoOffsetOffset = 52;
inline constexpr std::size_t kSortInfoOffsetOffset = 56;
inline constexpr std::size_t kTypeOffset = 60;
inline constexpr std::size_t kCreatorOffset = 64;
inline constexpr std::size_t kUniqueIdSeedOffset = 68;
inline constexpr std::size_t kNextRecordListOffset = 72;
inline constexpr std::size_t kRecordCountOffset = 76;
inline constexpr std::size_t kHeaderSize = 78;

// Record entries follow the header: BE32 data offset, then the attribute
// byte and the 3-byte unique id.
inline constexpr std::size_t kEntrySize = 8;
inline constexpr std::size_t kEntryOffsetField = 0;
inline constexpr std::size_t kEntryAttributeField = 4;
// A resource database's entries are 10 bytes (type, id, offset).
inline constexpr std::size_t kResourceEntrySize = 10;
// Two zero bytes after the entries when the builder's gap flag is set.
inline constexpr std::size_t kGapSize = 2;

// Database attribute bit of a resource database.
inline constexpr std::uint16_t kResourceAttribute = 0x0001;

// The builder's entry i holds kFirstEntryAttributeAndId + kEntryIdStep * i as
// one 32-bit sum: attribute 0x40, unique id 0x6F8000 + 256 i; from entry
// 36,992 on the carry reaches the attribute byte (0x41), and the ids stay
// unique for every allowed count.
inline constexpr std::uint32_t kFirstEntryAttributeAndId = 0x406F8000;
inline constexpr std::uint32_t kEntryIdStep = 256;

// The builder's fixed creation and modification dates.
inline constexpr std::uint32_t kBuilderDate = 0x006D14AE;

// A database holds at most 65,534 records: a record is refused once
// count + 1 would reach kRecordCountLimit.
inline constexpr std::uint32_t kRecordCountLimit = 0xFFFF;
inline constexpr std::size_t kMaxRecords = kRecordCountLimit - 1;
// Builder records are 1..0xFFFF bytes.
inline constexpr std::uint32_t kMaxRecordSize = 0xFFFF;
// Offsets are 32-bit: no file may pass this size.
inline constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFu;

// Four-character codes ("vIMG", "View", "NVid", "HypH", "ImMH", "WebA") are
// held as the 32-bit number whose big-endian bytes spell the code.
constexpr std::uint32_t FourCC(const char (&code)[5]) {
  return (std::uint32_t{static_cast<unsigned char>(code[0])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(code[1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(code[2])} << 8) |
         std::uint32_t{static_cast<unsigned char>(code[3])};
}

}  // namespace quon::pdb_format

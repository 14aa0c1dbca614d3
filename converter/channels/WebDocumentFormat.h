#pragma once
// Layouts of the transfer's documents. Every number is big-endian.
//
// Received content of kinds hypertext and image map (the server's answer):
//   0    u16  version or flags (hypertext: nonzero for the versioned record)
//   2    u32  L, length of the link block
//   6    L    link block: u16 n, n entries (hypertext 6 bytes, image map 8),
//             n NUL-terminated URLs, then (hypertext) the rest of the record
//   6+L  u32  M
//   10+L M    the hypertext's text, or the image map's image URL with NUL
//
// Records of a document made from it: record 0 = [0, k] + the link block
// (k: 2 versioned hypertext, 0 plain hypertext, 1 image map), record 1 = the
// M bytes.
//
// Document header (the app-info block of every document):
//   0 u32 1 for the user's own entry, 0 for a link-added one (H)
//   4 u16 slot (0xFFFF for -1)
//   6     URL, NUL
//
// Web archive ("WebA"), record 0: 4 zero bytes, the counts of HypH, ImMH,
// vIMG and NVid documents (u32 each), "weba://<name>?<g>" of the first start
// document (when there is one), NUL. Then per document a directory record
// (u16 kind code, u16 record count, "weba://<name>?<g>" with its own record
// number g, NUL) followed by copies of the document's records.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "converter/pdb/PalmDatabaseFormat.h"
#include "converter/web/HypertextRecordFormat.h"

namespace quon::webdoc {

// The received records are the ones the HTML stream writes: one layout.
inline constexpr std::size_t kLinkBlockLengthOffset = hypertext::kSectionLengthOffset;
inline constexpr std::size_t kLinkBlockOffset = hypertext::kSectionsOffset;
inline constexpr std::size_t kSecondLengthSize = hypertext::kTextLengthSize;
inline constexpr std::size_t kLinkCountSize = 2;

inline constexpr std::size_t kRecordPrefixSize = 2;
inline constexpr std::uint8_t kRecordPlainHypertext = 0;
inline constexpr std::uint8_t kRecordImageMap = 1;
inline constexpr std::uint8_t kRecordVersionedHypertext = 2;

inline constexpr std::size_t kHeaderUrlOffset = 6;
inline constexpr std::uint32_t kHeaderOwnEntry = 1;
inline constexpr std::uint32_t kHeaderLinkEntry = 0;

inline constexpr std::size_t kArchiveCountsOffset = 4;
inline constexpr std::string_view kArchiveLinkScheme = "weba://";

inline constexpr std::uint32_t kTypeHypertext = pdb_format::FourCC("HypH");
inline constexpr std::uint32_t kTypeImageMap = pdb_format::FourCC("ImMH");
inline constexpr std::uint32_t kTypeImage = pdb_format::FourCC("vIMG");
inline constexpr std::uint32_t kTypeVideo = pdb_format::FourCC("NVid");
inline constexpr std::uint32_t kTypeWebArchive = pdb_format::FourCC("WebA");
inline constexpr std::uint32_t kCreatorViewer = pdb_format::FourCC("View");

// Directory record kind codes.
inline constexpr std::uint16_t kKindCodeImage = 2;
inline constexpr std::uint16_t kKindCodeHypertext = 3;
inline constexpr std::uint16_t kKindCodeImageMap = 4;
inline constexpr std::uint16_t kKindCodeVideo = 8;

// Records and links of an archive stay within 16 bits.
inline constexpr std::size_t kMaxRecordBytes = 0xFFFF;

}  // namespace quon::webdoc

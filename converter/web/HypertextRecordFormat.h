#pragma once
// Layout of the hypertext and image-map records the handheld viewer reads.
// Every number is big-endian; offsets count from the start of the record.
//
// Hypertext record:
//   0  u16 version (1)
//   2  u32 L: bytes from offset 6 up to the text length field
//   6  link section:    u16 n, n x {u32 start, u16 length}, n URLs + NUL,
//                       base + NUL, title + NUL, pad NUL when the section is odd
//      anchor section:  u16 m, m x u32 offset, m names + NUL, pad NUL when odd
//      control section: u16 k, k x {u32 offset, u16 width, u16 kind, u16 form,
//                       u16 control}, k data entries
//   6+L  u32 t: text length with its NUL
//   10+L the text and its NUL
// A plain-text record has L = 4 (link count 0, empty base and title) and no
// anchor or control section.
//
// Image-map record:
//   0  u16 version (1)
//   2  u32 L: 2 + 8a + area URL bytes, or 0 without areas
//   6  u16 a, a x {u16 x, u16 y, u16 width, u16 height}, a URLs + NUL
//   6+L  u32 u: image URL length with its NUL
//   10+L the image URL and its NUL
// Area URLs are not padded, so u can sit at an odd offset.

#include <cstddef>
#include <cstdint>

namespace quon::hypertext {

inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::size_t kSectionLengthOffset = 2;
inline constexpr std::size_t kSectionsOffset = 6;
inline constexpr std::size_t kLinkEntrySize = 6;
inline constexpr std::size_t kAnchorEntrySize = 4;
inline constexpr std::size_t kControlEntrySize = 12;
inline constexpr std::size_t kAreaEntrySize = 8;
inline constexpr std::size_t kTextLengthSize = 4;

// Control kinds.
inline constexpr std::uint16_t kControlForm = 1;
inline constexpr std::uint16_t kControlTextField = 2;
inline constexpr std::uint16_t kControlSubmit = 3;

// Form data entries: size (2) then value (2) + data for forms and fields,
// or a 4-byte running byte sum for submit buttons.
inline constexpr std::size_t kDataEntryHeader = 4;
inline constexpr std::uint16_t kSubmitEntrySize = 6;
inline constexpr std::uint16_t kTextFieldWidth = 20;

// Counts and 16-bit sizes stop here instead of wrapping.
inline constexpr std::size_t kMaxCount = 0xFFFF;
inline constexpr std::size_t kMaxEntrySize = 0xFFFF;

// The conversion stops taking material once its size estimate passes this.
inline constexpr std::int64_t kOutputCut = 48000;
// What each image-map area adds to that estimate: a fixed 20, not its 8-byte
// entry (kAreaEntrySize) and URL. The cut, and with it every image-map
// record, depends on the figure, so it stays as it is.
inline constexpr std::int64_t kAreaOutputEstimate = 20;
// Plain text is cut here so that it fits one handheld record.
inline constexpr std::size_t kPlainTextCap = 48000;

}  // namespace quon::hypertext

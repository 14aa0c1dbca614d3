#pragma once
// Layout of the handheld image database ("vIMG"/"View"): the record headers,
// flags, mode codes and the limits that decide between one record and bands.
// Shared by the writer, the engine and the tests so no offset is written twice.

#include <cstddef>
#include <cstdint>

namespace quon::image_format {

// Database type and creator, as 32-bit values whose big-endian bytes spell them.
inline constexpr std::uint32_t kType = 0x76494D47;     // "vIMG"
inline constexpr std::uint32_t kCreator = 0x56696577;  // "View"

// Colour modes as the engine numbers them.
inline constexpr int kModeBlackWhite = 0;
inline constexpr int kModeGray4 = 1;
inline constexpr int kModeGray16 = 2;
inline constexpr int kModeColor256 = 3;
inline constexpr int kModeAutomatic = 4;
inline constexpr int kModeColor16 = 5;

// Compression codes (low bits of the flags byte).
inline constexpr int kCompressNone = 0;
inline constexpr int kCompressRunLength = 1;
inline constexpr int kCompressLz = 2;

// Mode code byte written in the header for modes 0, 1, 2, 3 and 5.
inline constexpr std::uint8_t kModeCodeBlackWhite = 0;
inline constexpr std::uint8_t kModeCodeGray4 = 1;
inline constexpr std::uint8_t kModeCodeGray16 = 2;
inline constexpr std::uint8_t kModeCodeColor256 = 0x83;
inline constexpr std::uint8_t kModeCodeColor16 = 4;

// Flags byte: layout bits OR the compression code.
inline constexpr std::uint8_t kFlagsSingle = 0x08;
inline constexpr std::uint8_t kFlagsBanded = 0x18;
inline constexpr std::uint8_t kFlagsColor16 = 0x20;  // 16-bit colour is always banded

// Header of the single-record layout (58 bytes).
inline constexpr size_t kNameSize = 32;  // at most 31 bytes + NUL
inline constexpr size_t kSingleHeaderSize = 58;
inline constexpr size_t kSingleFlags = 32;
inline constexpr size_t kSingleModeCode = 33;
inline constexpr size_t kSingleSerial = 46;
inline constexpr size_t kSingleMarker = 50;  // FF FF FF FF
inline constexpr size_t kSingleWidth = 54;
inline constexpr size_t kSingleHeight = 56;

// Header of one band (70 bytes).
inline constexpr size_t kBandHeaderSize = 70;
inline constexpr size_t kBandFlags = 32;
inline constexpr size_t kBandModeCode = 33;
inline constexpr size_t kBandIndex = 42;
inline constexpr size_t kBandCount = 44;
inline constexpr size_t kBandLength = 46;
inline constexpr size_t kBandSerial = 50;
inline constexpr size_t kBandMarker = 62;  // FF FF FF FF
inline constexpr size_t kBandWidth = 66;
inline constexpr size_t kBandHeight = 68;

// A single record whose estimate passes this is split into bands.
inline constexpr std::uint64_t kSingleRecordLimit = 64050;
// Bitmap bytes per band: 32,000 less the band header.
inline constexpr std::uint64_t kBandBitmapBudget = 31930;

// Colour table: 16-bit count, then 0, red, green, blue per entry.
inline constexpr size_t kColorTableMax = 254;
inline constexpr size_t kColorTableCountSize = 2;
inline constexpr size_t kColorTableEntrySize = 4;

// Sizes a handheld canvas cannot go below or beyond.
inline constexpr std::uint32_t kMinCanvas = 160;
inline constexpr std::uint32_t kMaxSide = 65535;

}  // namespace quon::image_format

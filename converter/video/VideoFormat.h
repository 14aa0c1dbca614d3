#pragma once
// The handheld video database: record layout, frame geometry and the colour
// modes, shared by the encoder, the frame coding and the tests' viewer model.

#include <cstddef>
#include <cstdint>

namespace quon::video {

// Database identity.
inline constexpr char kDatabaseName[] = "QuonViewer Video";
inline constexpr std::uint32_t kTypeNVid = 0x4E566964;     // 'NVid'
inline constexpr std::uint32_t kCreatorView = 0x56696577;  // 'View'

// The reader's frame: 352 x 288 pixels of RGB 5-5-5, rows top to bottom.
inline constexpr int kSourceWidth = 352;
inline constexpr int kSourceHeight = 288;
inline constexpr size_t kSourcePixels = size_t{kSourceWidth} * kSourceHeight;

// The handheld screen: the source's centre, rows 64-223, columns 96-255.
inline constexpr int kScreenSize = 160;
inline constexpr size_t kScreenPixels = size_t{kScreenSize} * kScreenSize;
inline constexpr int kCentreTop = (kSourceHeight - kScreenSize) / 2;   // 64
inline constexpr int kCentreLeft = (kSourceWidth - kScreenSize) / 2;   // 96

// Change detection works on 4 x 4 cells; blocks are 8, 16 or 32 pixels.
inline constexpr int kCellSize = 4;
inline constexpr int kCellsPerRow = kScreenSize / kCellSize;  // 40
inline constexpr size_t kCellCount = size_t{kCellsPerRow} * kCellsPerRow;
inline constexpr int kFirstFrameBlockSize = 32;
inline constexpr int kMaxBlocks = (kScreenSize / 8) * (kScreenSize / 8);  // 400
inline constexpr int kCellChangeThreshold = 8;  // a channel sum above this changes a cell

// Colour modes as the encoder, the page and the header record number them.
enum ColorMode : int {
  kColorGray4 = 1,
  kColorGray16 = 2,
  kColor256 = 3,
  kColor16Bit = 4,
};

// Header record (record 0), 22 bytes.
namespace header {
inline constexpr size_t kSize = 22;
inline constexpr size_t kTitle = 1;            // "Quon Video", NUL padded to 11 bytes
inline constexpr char kTitleText[] = "Quon Video";
inline constexpr size_t kPaletteFlag = 12;     // 253 with the adaptive palette, else 2
inline constexpr std::uint8_t kWithPalette = 253;
inline constexpr std::uint8_t kWithoutPalette = 2;
inline constexpr size_t kColorMode = 13;
inline constexpr size_t kFrameCount = 14;      // big-endian 32 bits
inline constexpr size_t kFrameDuration = 18;   // milliseconds, big-endian 16 bits
inline constexpr size_t kPlayback = 20;        // 1 repeat, 0 once
inline constexpr size_t kRefreshes = 21;       // 1 when refresh records may follow frames
}  // namespace header

// Palette record: 6 bytes, then n big-endian 15-bit colours.
namespace palette {
inline constexpr size_t kHeaderSize = 6;
inline constexpr std::uint8_t kKind = 2;            // byte 1
inline constexpr size_t kLastIndex = 2;        // byte 2 = n - 1
inline constexpr size_t kMaxEntries = 256;
}  // namespace palette

// Frame and refresh records: 00 kind dur(2) L(2), then L bytes of LZ stream
// without its 8-byte header.
namespace frame {
inline constexpr size_t kHeaderSize = 6;
inline constexpr size_t kKind = 1;
inline constexpr size_t kDuration = 2;
inline constexpr size_t kLength = 4;
inline constexpr std::uint8_t kKindRefresh = 0;
inline constexpr std::uint8_t kKindFrame = 1;
}  // namespace frame

// Uncompressed block data: size byte, block map bits, zeros to the data
// offset, then the changed blocks. A refresh starts its blocks at byte 2.
inline constexpr size_t kRefreshDataOffset = 2;
// The largest block data: 16-bit colour, block size 8, all 400 blocks.
inline constexpr size_t kMaxBlockData = 52 + size_t{kMaxBlocks} * 8 * 8 * 2;  // 51,252

constexpr int BlocksPerRow(int blockSize) { return kScreenSize / blockSize; }
constexpr int BlockCount(int blockSize) { return BlocksPerRow(blockSize) * BlocksPerRow(blockSize); }
// 1 + ceil(blocks / 8), raised to a multiple of 4: 8, 16 and 52.
constexpr size_t BlockDataOffset(int blockSize) {
  return (1 + (size_t(BlockCount(blockSize)) + 7) / 8 + 3) / 4 * 4;
}
static_assert(BlockDataOffset(32) == 8 && BlockDataOffset(16) == 16 && BlockDataOffset(8) == 52);

// Bytes one block takes in a colour mode (after the 256-colour palette
// choice, modes 3 and 4 differ only in bytes per pixel).
constexpr size_t BlockBytes(int blockSize, int mode) {
  const size_t pixels = size_t(blockSize) * blockSize;
  switch (mode) {
    case kColorGray4: return pixels / 4;
    case kColorGray16: return pixels / 2;
    case kColor16Bit: return pixels * 2;
    default: return pixels;
  }
}
static_assert(BlockDataOffset(8) + kMaxBlocks * BlockBytes(8, kColor16Bit) == kMaxBlockData);

}  // namespace quon::video

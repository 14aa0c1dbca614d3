/*
 * Models the handheld viewer without using the encoder's code. ParsePdb splits a database file
 * into records. ViewerModel::Apply takes one frame or refresh record at a time, checks its 6-byte
 * header, decompresses the LZO1X payload and passes the block data to PaintBlocks, which writes
 * packed pixel values into the 160 x 160 screen. A frame record carries a block size and a bitmap
 * of carried blocks; a later refresh paints the blocks that bitmap left out, so a frame must come
 * before any refresh. Shows then compares the screen with a frame of reduced pixels.
 */
#include "ViewerModel.h"

#include <cstdint>

#include <lzo/lzo1x.h>

namespace quon::video::test {
namespace {

// These big-endian readers do no bounds checks; callers must make sure the bytes exist.
std::uint32_t Be32(const std::uint8_t* p) { return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]; }
std::uint16_t Be16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }

// Bits per packed pixel by mode: 1 -> 2, 2 -> 4, 3 -> 8, 4 -> 16.
int PixelBits(int mode) { return mode == 1 ? 2 : mode == 2 ? 4 : mode == 3 ? 8 : 16; }

}  // namespace

bool ParsePdb(const std::vector<std::uint8_t>& bytes, PdbFile* pdb) {
  // The fixed part runs up to the 16-bit record count at offset 76, so anything under 78 bytes
  // cannot hold it.
  if (bytes.size() < 78) return false;
  const std::uint8_t* p = bytes.data();
  // The name takes the bytes before the first zero, at most 32 of them.
  size_t nameLength = 0;
  while (nameLength < 32 && p[nameLength] != 0) ++nameLength;
  pdb->name.assign(reinterpret_cast<const char*>(p), nameLength);
  pdb->attributes = Be16(p + 32);
  pdb->type = Be32(p + 60);
  pdb->creator = Be32(p + 64);
  const size_t count = Be16(p + 76);
  // Each entry is 8 bytes: a 32-bit offset, then a word that must equal the constant plus 256
  // times the index. For example, entry 2 must hold 0x406F8000 + 512.
  if (78 + 8 * count > bytes.size()) return false;
  std::vector<size_t> offsets;
  for (size_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = p + 78 + 8 * i;
    if (Be32(entry + 4) != 0x406F8000u + 256u * std::uint32_t(i)) return false;
    offsets.push_back(Be32(entry));
  }
  // The file size goes last as an end marker, so record i runs to the next offset and the last
  // record runs to the end of the file.
  offsets.push_back(bytes.size());
  pdb->records.clear();
  for (size_t i = 0; i < count; ++i) {
    // Offsets may not go backwards or point into the header or entry table; two equal offsets give
    // an empty record.
    if (offsets[i] > offsets[i + 1] || offsets[i] < 78 + 8 * count) return false;
    pdb->records.emplace_back(bytes.begin() + long(offsets[i]), bytes.begin() + long(offsets[i + 1]));
  }
  return true;
}

bool LzoDecompress(std::span<const std::uint8_t> stream, size_t limit, std::vector<std::uint8_t>* out) {
  // The static runs lzo_init once per process; if that fails, every later call returns false.
  static const bool initialised = lzo_init() == LZO_E_OK;
  if (!initialised) return false;
  // The buffer is sized to the limit first; the safe decoder reports an overrun instead of writing
  // past it and returns the bytes produced in length.
  out->assign(limit, 0);
  lzo_uint length = limit;
  const int result = lzo1x_decompress_safe(stream.data(), stream.size(), out->data(), &length, nullptr);
  if (result != LZO_E_OK) return false;
  out->resize(length);
  return true;
}

std::uint16_t PackedPixel(std::uint16_t p, int mode) {
  // The input has 5 bits each of red, green and blue, with red in bits 10-14. Modes 1 and 2 take
  // bits 3-4 or 1-4 of the raw value and invert them; for example, mode 1 with p = 24 gives 3 - 3
  // = 0. Mode 3 keeps 3, 3 and 2 bits of red, green and blue.
  const unsigned r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
  switch (mode) {
    case 1: return std::uint16_t(3 - ((p / 8) & 3));
    case 2: return std::uint16_t(15 - ((p / 2) & 15));
    case 3: return std::uint16_t((r >> 2) << 5 | (g >> 2) << 2 | (b >> 3));
    default: return std::uint16_t(r << 11 | g << 6 | b);  // 5-6-5, lowest green bit 0
  }
}

bool ViewerModel::PaintBlocks(const std::vector<std::uint8_t>& data, size_t offset, std::uint8_t wanted,
                              std::string* error) {
  // 160 divides evenly by each allowed size: 20 blocks per side for size 8, 10 for 16, 5 for 32.
  // In mode 1 with size 8, a block is 8*8*2/8 = 16 bytes.
  const int s = blockSize_, perRow = 160 / s, bits = PixelBits(mode_);
  const size_t blockBytes = size_t(s) * s * bits / 8;
  // Blocks are visited row by row. Each block whose map flag equals wanted takes the next
  // blockBytes, so the data holds only the selected blocks, back to back.
  for (int block = 0; block < perRow * perRow; ++block) {
    if (map_[block] != wanted) continue;
    if (offset + blockBytes > data.size()) {
      *error = "block data ends early";
      return false;
    }
    size_t bitPos = offset * 8;
    for (int y = 0; y < s; ++y) {
      for (int x = 0; x < s; ++x, bitPos += bits) {
        std::uint16_t value;
        if (bits == 16) {
          value = Be16(&data[bitPos / 8]);
        } else {
          // The first pixel of a byte sits in its high bits.
          const int shift = 8 - bits - int(bitPos % 8);
          value = std::uint16_t((data[bitPos / 8] >> shift) & ((1 << bits) - 1));
        }
        // Block b is at block row b / perRow and block column b % perRow. For example, with s =
        // 16, block 11 starts at pixel (16, 16).
        screen_[size_t((block / perRow) * s + y) * 160 + (block % perRow) * s + x] = value;
      }
    }
    offset += blockBytes;
  }
  // Extra bytes are an error too, so the payload must hold exactly the selected blocks.
  if (offset != data.size()) {
    *error = "block data has " + std::to_string(data.size() - offset) + " bytes left over";
    return false;
  }
  return true;
}

bool ViewerModel::Apply(const std::vector<std::uint8_t>& record, std::string* error) {
  // Byte 0 must be zero and byte 1 gives the kind, 1 for a frame and 0 for a refresh. Bytes 2-3
  // hold the duration and bytes 4-5 the payload length.
  if (record.size() < 6 || record[0] != 0 || record[1] > 1) {
    *error = "not a frame or refresh record";
    return false;
  }
  const size_t length = Be16(&record[4]);
  if (record.size() != 6 + length) {
    *error = "record length does not match its length field";
    return false;
  }
  recordDuration = Be16(&record[2]);
  lastKind = record[1];
  std::vector<std::uint8_t> data;
  // A decompressed payload longer than 65536 bytes counts as undecodable.
  if (!LzoDecompress(std::span(record).subspan(6), 65536, &data)) {
    *error = "payload does not decode";
    return false;
  }
  if (record[1] == 1) {
    if (data.empty() || (data[0] != 8 && data[0] != 16 && data[0] != 32)) {
      *error = "bad block size";
      return false;
    }
    blockSize_ = data[0];
    // For example, block size 16 gives 100 blocks and a 13-byte map. With the leading size byte
    // that is 14 bytes, rounded up to 16, so block data starts at offset 16 after two padding
    // bytes.
    const int blocks = (160 / blockSize_) * (160 / blockSize_);
    const size_t mapBytes = (size_t(blocks) + 7) / 8;
    const size_t dataOffset = (1 + mapBytes + 3) / 4 * 4;
    if (data.size() < dataOffset) {
      *error = "frame data shorter than its map";
      return false;
    }
    map_.assign(size_t(blocks), 0);
    // Block i's flag is bit i % 8 of byte 1 + i / 8, counted from the low bit.
    for (int i = 0; i < blocks; ++i) map_[i] = (data[1 + i / 8] >> (i % 8)) & 1;
    for (size_t i = 1 + mapBytes; i < dataOffset; ++i)
      if (data[i] != 0) {
        *error = "padding after the map is not zero";
        return false;
      }
    return PaintBlocks(data, dataOffset, 1, error);
  }
  // A refresh starts with two zero bytes and reuses the block size and map kept from the last
  // frame record.
  if (blockSize_ == 0 || data.size() < 2 || data[0] != 0 || data[1] != 0) {
    *error = "refresh without a frame before it, or bytes 0-1 not zero";
    return false;
  }
  return PaintBlocks(data, 2, 0, error);
}

bool ViewerModel::Shows(std::span<const std::uint16_t> frame, const Packer& pack,
                        const std::vector<std::uint8_t>* onlyBlocks) const {
  for (size_t i = 0; i < screen_.size(); ++i) {
    if (onlyBlocks != nullptr) {
      const int s = blockSize_, x = int(i % 160), y = int(i / 160);
      // When onlyBlocks is given, each pixel maps to its block and is skipped if that block's flag
      // is zero.
      if (!(*onlyBlocks)[size_t((y / s) * (160 / s) + x / s)]) continue;
    }
    const std::uint16_t expected = pack ? pack(frame[i]) : PackedPixel(frame[i], mode_);
    if (screen_[i] != expected) return false;
  }
  return true;
}

}  // namespace quon::video::test

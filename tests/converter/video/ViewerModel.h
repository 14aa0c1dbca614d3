#pragma once
// What the handheld viewer does with a video database, written from the
// record layout tables alone (not from the encoder's code): parse the .pdb,
// decompress every frame and refresh payload with liblzo2 and paint the
// carried blocks into a 160 x 160 screen of packed pixel values.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quon::video::test {

struct PdbFile {
  std::string name;
  std::uint16_t attributes = 0;
  std::uint32_t type = 0;
  std::uint32_t creator = 0;
  std::vector<std::vector<std::uint8_t>> records;
};
// A strict reader of the standard layout; false for anything malformed.
bool ParsePdb(const std::vector<std::uint8_t>& bytes, PdbFile* pdb);

// liblzo2's safe LZO1X decoder; false when the stream is broken or longer
// than `limit` bytes.
bool LzoDecompress(std::span<const std::uint8_t> stream, size_t limit, std::vector<std::uint8_t>* out);

// One pixel as the mode packs it (2, 4, 8 or 16 bits), from the mode table.
std::uint16_t PackedPixel(std::uint16_t reduced, int mode);

class ViewerModel {
 public:
  explicit ViewerModel(int mode) : mode_(mode), screen_(160 * 160, 0) {}

  // Paints one frame (kind 1) or refresh (kind 0) record. False with a reason
  // when the record does not follow the layout.
  bool Apply(const std::vector<std::uint8_t>& record, std::string* error);

  const std::vector<std::uint16_t>& Screen() const { return screen_; }
  int BlockSize() const { return blockSize_; }
  // The block map of the last frame record.
  const std::vector<std::uint8_t>& BlockMap() const { return map_; }
  // Whether the screen shows `frame` (160 x 160 reduced pixels), each pixel
  // packed by `pack` (default: PackedPixel for the mode; with a palette, the
  // palette index). Blocks outside `onlyBlocks` (when given) are skipped.
  using Packer = std::function<std::uint16_t(std::uint16_t)>;
  bool Shows(std::span<const std::uint16_t> frame, const Packer& pack = nullptr,
             const std::vector<std::uint8_t>* onlyBlocks = nullptr) const;

  std::uint16_t recordDuration = 0;
  std::uint8_t lastKind = 0xFF;

 private:
  bool PaintBlocks(const std::vector<std::uint8_t>& data, size_t offset, std::uint8_t wanted, std::string* error);

  int mode_;
  std::vector<std::uint16_t> screen_;
  int blockSize_ = 0;
  std::vector<std::uint8_t> map_;
};

}  // namespace quon::video::test

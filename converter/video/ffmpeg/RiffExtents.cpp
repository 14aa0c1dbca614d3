#include "converter/video/ffmpeg/RiffExtents.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace quon::video {
namespace {

constexpr std::uint64_t kChunkHeader = 8;  // four-character code, 32-bit size
constexpr std::uint64_t kListHeader = 12;  // chunk header and the list's type
constexpr std::uint32_t kSizeLeftOpen = 0xFFFFFFFF;

struct Chunk {
  std::array<char, 4> id{};
  std::array<char, 4> type{};  // of a list
  std::uint32_t size = 0;
  std::uint64_t end = 0;  // past its data, before its padding byte
};

// The chunk whose header starts at `offset`; false when the file holds no
// whole chunk header there.
bool ReadChunk(std::istream& file, std::uint64_t offset, Chunk* chunk) {
  std::array<std::uint8_t, kListHeader> header{};
  file.clear();
  file.seekg(std::streamoff(offset));
  file.read(reinterpret_cast<char*>(header.data()), std::streamsize(header.size()));
  if (std::uint64_t(file.gcount()) < kChunkHeader) return false;
  std::memcpy(chunk->id.data(), header.data(), 4);
  std::memcpy(chunk->type.data(), header.data() + kChunkHeader, 4);
  chunk->size = header[4] | header[5] << 8 | header[6] << 16 | std::uint32_t(header[7]) << 24;
  chunk->end = offset + kChunkHeader + chunk->size;
  return true;
}

bool Is(const std::array<char, 4>& code, const char* text) { return std::memcmp(code.data(), text, 4) == 0; }

std::uint64_t Padded(const Chunk& chunk) { return chunk.end + (chunk.size & 1); }

}  // namespace

bool MoviListRunsPastEnd(std::istream& file, std::uint64_t fileSize) {
  std::uint64_t offset = 0;
  Chunk riff;
  while (ReadChunk(file, offset, &riff)) {
    if (!Is(riff.id, "RIFF") || riff.size == 0 || riff.size == kSizeLeftOpen) return false;
    bool moviHeld = false;
    std::uint64_t at = offset + kListHeader;
    const std::uint64_t held = std::min(riff.end, fileSize);
    Chunk chunk;
    while (at + kChunkHeader <= held && ReadChunk(file, at, &chunk)) {
      const bool movi = Is(chunk.id, "LIST") && Is(chunk.type, "movi");
      if (chunk.end > fileSize) return movi || !moviHeld;
      moviHeld = moviHeld || movi;
      at = Padded(chunk);
    }
    if (riff.end > fileSize) return !moviHeld;
    offset = Padded(riff);
  }
  return false;
}

}  // namespace quon::video

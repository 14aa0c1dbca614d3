/*
 * Builds a whole AVI file in memory and writes it to disk in one go. The Put helpers append
 * little-endian integers and four-character codes. BeginChunk and BeginList append a zero size and
 * return where it sits; EndChunk patches that size once the contents are in, so each chunk must be
 * ended after every chunk nested in it. WriteTestAvi lays out the header lists, then one chunk per
 * frame, then an index built from offsets it records while writing the frames.
 */
#include "TestAviWriter.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace quon::video::test {
namespace {

// Writes the low byte first, so 0x12345678 becomes 78 56 34 12.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}
void PutFourCc(std::vector<std::uint8_t>& out, const char* code) { out.insert(out.end(), code, code + 4); }

// Appends a chunk header and returns the offset of its size field.
size_t BeginChunk(std::vector<std::uint8_t>& out, const char* id) {
  PutFourCc(out, id);
  const size_t at = out.size();
  Put32(out, 0);
  return at;
}
size_t BeginList(std::vector<std::uint8_t>& out, const char* listType) {
  const size_t at = BeginChunk(out, "LIST");
  PutFourCc(out, listType);
  return at;
}
// The stored size counts only the bytes after the size field, so the strf chunk with its 40-byte
// header gets 40. The pad byte for an odd size is added after the size is stored, so this chunk's
// size leaves it out but an enclosing chunk ended later counts it.
void EndChunk(std::vector<std::uint8_t>& out, size_t sizeAt) {
  const std::uint32_t size = std::uint32_t(out.size() - sizeAt - 4);
  for (int i = 0; i < 4; ++i) out[sizeAt + i] = std::uint8_t(size >> (8 * i));
  if (out.size() % 2) out.push_back(0);
}

}  // namespace

std::vector<std::uint8_t> FlatBgr(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
  std::vector<std::uint8_t> frame(size_t(width) * height * 3);
  for (size_t i = 0; i < frame.size(); i += 3) {
    frame[i] = blue;
    frame[i + 1] = green;
    frame[i + 2] = red;
  }
  return frame;
}

bool WriteTestAvi(const std::filesystem::path& path, const TestAvi& avi) {
  // Each row of 24-bit pixels is rounded up to a multiple of four bytes: width 30 gives (720 + 31)
  // / 32 * 4 = 92 bytes for 90 bytes of pixels, while width 32 gives exactly 96.
  const std::uint32_t stride = std::uint32_t((avi.width * 24 + 31) / 32 * 4);
  const std::uint32_t imageSize = stride * std::uint32_t(avi.height);
  // A non-negative length changes only the stream header; the main header's frame total below
  // still uses frames.size(), so a test can make the two disagree.
  const std::uint32_t length = avi.length >= 0 ? std::uint32_t(avi.length) : std::uint32_t(avi.frames.size());
  std::vector<std::uint8_t> out;
  const size_t riff = BeginChunk(out, "RIFF");
  PutFourCc(out, "AVI ");

  const size_t hdrl = BeginList(out, "hdrl");
  const size_t avih = BeginChunk(out, "avih");
  Put32(out, avi.rate ? std::uint32_t(1000000ull * avi.scale / avi.rate) : 0);  // microseconds per frame
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0x10);  // AVIF_HASINDEX
  Put32(out, std::uint32_t(avi.frames.size()));
  Put32(out, 0);
  Put32(out, 1);
  Put32(out, imageSize);
  Put32(out, std::uint32_t(avi.width));
  Put32(out, std::uint32_t(avi.height));
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  EndChunk(out, avih);

  const size_t strl = BeginList(out, "strl");
  const size_t strh = BeginChunk(out, "strh");
  PutFourCc(out, "vids");
  Put32(out, 0);  // handler: uncompressed
  Put32(out, 0);
  Put16(out, 0);
  Put16(out, 0);
  Put32(out, 0);
  Put32(out, avi.scale);
  Put32(out, avi.rate);
  Put32(out, 0);  // start
  Put32(out, length);
  Put32(out, imageSize);
  Put32(out, 0xFFFFFFFF);
  Put32(out, 0);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, std::uint16_t(avi.width));
  Put16(out, std::uint16_t(avi.height));
  EndChunk(out, strh);
  const size_t strf = BeginChunk(out, "strf");
  Put32(out, 40);
  Put32(out, std::uint32_t(avi.width));
  Put32(out, std::uint32_t(avi.height));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, imageSize);
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  EndChunk(out, strf);
  EndChunk(out, strl);
  EndChunk(out, hdrl);

  const size_t movi = BeginList(out, "movi");
  // movi is the offset of the list's size field, so +4 is the 'movi' code itself and the first
  // frame chunk gets offset 4. Each offset is taken before BeginChunk, so it points at the chunk's
  // id.
  const size_t moviType = movi + 4;  // idx1 offsets count from the 'movi' code
  std::vector<std::uint32_t> offsets;
  for (const auto& frame : avi.frames) {
    offsets.push_back(std::uint32_t(out.size() - moviType));
    const size_t chunk = BeginChunk(out, "00db");
    // Source rows are read from last to first so they are stored bottom-up. An empty frame skips
    // the loop and leaves a chunk of size 0. A non-empty frame must hold width*height*3 bytes,
    // because rows are read without a size check.
    for (int y = avi.height - 1; y >= 0 && !frame.empty(); --y) {
      const std::uint8_t* row = frame.data() + size_t(y) * avi.width * 3;
      out.insert(out.end(), row, row + size_t(avi.width) * 3);
      out.insert(out.end(), stride - size_t(avi.width) * 3, 0);
    }
    EndChunk(out, chunk);
  }
  EndChunk(out, movi);

  const size_t idx1 = BeginChunk(out, "idx1");
  for (size_t i = 0; i < offsets.size(); ++i) {
    PutFourCc(out, "00db");
    Put32(out, 0x10);  // key frame
    Put32(out, offsets[i]);
    Put32(out, avi.frames[i].empty() ? 0 : imageSize);
  }
  EndChunk(out, idx1);
  EndChunk(out, riff);

  // Any existing file is truncated. If the file cannot be opened, the write and flush fail and the
  // function returns false.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  return bool(file.flush());
}

}  // namespace quon::video::test

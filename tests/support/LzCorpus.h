#pragma once
// Deterministic inputs for the LZ compressor's tests and benchmark: data
// shaped to reach every LZO1X token kind, and bitmap-like pixel data such as
// the image and video writers compress. Only the raw Mersenne Twister output
// is used (the standard fixes it; distributions are implementation-defined),
// so every build sees the same bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace quon::lzcorpus {

using Bytes = std::vector<std::uint8_t>;

inline Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() >> 24);
  return out;
}

// Random text over `symbols` letters: many short matches (M1, M2).
inline Bytes SmallAlphabet(std::size_t n, unsigned symbols, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>('!' + rng() % symbols);
  return out;
}

// Random filler with one 500-byte block repeated 20,000 bytes later (an M4
// distance) and another repeated only 40,000 bytes later (past the window,
// so it must come out as literals).
inline Bytes FarRepeats(std::uint32_t seed) {
  Bytes out = RandomBytes(44000, seed);
  const Bytes a = SmallAlphabet(500, 30, seed + 1);
  const Bytes b = SmallAlphabet(500, 30, seed + 2);
  std::copy(a.begin(), a.end(), out.begin() + 1000);
  std::copy(a.begin(), a.end(), out.begin() + 21000);
  std::copy(b.begin(), b.end(), out.begin() + 2000);
  std::copy(b.begin(), b.end(), out.begin() + 42000);
  return out;
}

// Random stretches of 274 bytes and more between repeats of earlier text:
// literal runs whose length extension needs a zero byte, after matches.
inline Bytes LongLiteralRuns(std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  const Bytes phrase = SmallAlphabet(40, 20, seed);
  for (int i = 0; i < 12; ++i) {
    out.insert(out.end(), phrase.begin(), phrase.end());
    const Bytes noise = RandomBytes(274 + rng() % 700, seed + 10 + i);
    out.insert(out.end(), noise.begin(), noise.end());
  }
  return out;
}

// Runs of one byte of many lengths (matches of 80+ bytes skip insertion;
// 300+ need multi-byte length extensions), separated by a few literals.
inline Bytes Runs(std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  for (int i = 0; i < 60; ++i) {
    out.insert(out.end(), 1 + rng() % 700, static_cast<std::uint8_t>(rng() % 4));
    for (unsigned k = rng() % 6; k > 0; --k) out.push_back(static_cast<std::uint8_t>(rng()));
  }
  return out;
}

// A width x height picture as 16-bit RGB 5-6-5, high byte first: smooth
// gradients, flat boxes and some sensor-like noise.
inline Bytes Bitmap16(unsigned width, unsigned height, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(std::size_t{width} * height * 2);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      unsigned r = (x * 31) / width, g = (y * 63) / height, b = ((x + y) / 8) & 31;
      if ((x / 37 + y / 23) % 5 == 0) r = 20, g = 40, b = 10;  // flat boxes
      if (rng() % 8 == 0) g = (g + rng() % 3) & 63;             // noise
      const unsigned pixel = r << 11 | g << 5 | b;
      out.push_back(static_cast<std::uint8_t>(pixel >> 8));
      out.push_back(static_cast<std::uint8_t>(pixel));
    }
  }
  return out;
}

// A width x height picture of 8-bit palette indices: dithered gradients,
// flat areas and edges.
inline Bytes Bitmap8(unsigned width, unsigned height, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(std::size_t{width} * height);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      unsigned v = ((x + 2 * y) / 6) % 200;
      if ((x / 50 + y / 40) % 3 == 0) v = 215;        // flat area
      if ((x ^ y) & 1 && rng() % 4 == 0) v += 1;      // dither
      out.push_back(static_cast<std::uint8_t>(v));
    }
  }
  return out;
}

// English-like text: words from a small vocabulary, as in documents.
inline Bytes Text(std::size_t n, std::uint32_t seed) {
  static const char* const kWords[] = {
      "the", "handheld", "image", "database", "record", "of", "and", "a", "video",
      "frame", "compressed", "with", "to", "colour", "page", "convert", "user",
      "sync", "is", "in", "for", "each", "bitmap", "viewer", "web", "channel"};
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(n + 16);
  while (out.size() < n) {
    const std::string word = kWords[rng() % (sizeof kWords / sizeof *kWords)];
    out.insert(out.end(), word.begin(), word.end());
    out.push_back(rng() % 12 == 0 ? '\n' : ' ');
  }
  out.resize(n);
  return out;
}

// Pieces of every kind above, near and far copies of earlier stretches
// (some with one bit changed), concatenated up to n bytes.
inline Bytes Mixed(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes src;
  while (src.size() < n) {
    Bytes piece;
    switch (rng() % 9) {
      case 0: piece = RandomBytes(1 + rng() % 3000, rng()); break;
      case 1: piece = SmallAlphabet(1 + rng() % 5000, 2 + rng() % 60, rng()); break;
      case 2: piece.assign(1 + rng() % 2000, static_cast<std::uint8_t>(rng())); break;
      case 3: piece = Bitmap16(8 + rng() % 200, 1 + rng() % 50, rng()); break;
      case 4: piece = Bitmap8(8 + rng() % 300, 1 + rng() % 50, rng()); break;
      case 5: piece = Text(1 + rng() % 4000, rng()); break;
      case 6: piece = SmallAlphabet(1 + rng() % 20000, 2 + rng() % 4, rng()); break;
      default: {  // a copy from up to 70,000 bytes back
        if (src.empty()) break;
        const std::size_t back = 1 + rng() % std::min<std::size_t>(src.size(), 70000);
        const std::size_t count = std::min<std::size_t>(back, 1 + rng() % 3000);
        piece.assign(src.end() - static_cast<std::ptrdiff_t>(back),
                     src.end() - static_cast<std::ptrdiff_t>(back - count));
        if (rng() % 2) piece[rng() % piece.size()] ^= 1;
      }
    }
    src.insert(src.end(), piece.begin(), piece.end());
  }
  src.resize(n);
  return src;
}

// Every kind above, small enough for a unit test to run in a second or two.
inline std::vector<std::pair<std::string, Bytes>> TestCorpus() {
  std::vector<std::pair<std::string, Bytes>> corpus;
  corpus.emplace_back("random", RandomBytes(20000, 1));
  for (unsigned symbols : {2u, 10u, 20u, 35u, 60u})
    corpus.emplace_back("alphabet" + std::to_string(symbols), SmallAlphabet(30000, symbols, symbols));
  corpus.emplace_back("far repeats", FarRepeats(7));
  corpus.emplace_back("long literal runs", LongLiteralRuns(8));
  corpus.emplace_back("runs", Runs(9));
  corpus.emplace_back("bitmap16", Bitmap16(160, 160, 10));
  corpus.emplace_back("bitmap8", Bitmap8(320, 200, 11));
  corpus.emplace_back("text", Text(30000, 12));
  corpus.emplace_back("zeros 70000", Bytes(70000, 0));
  for (std::size_t n = 0; n < 12; ++n) corpus.emplace_back("tiny" + std::to_string(n), SmallAlphabet(n, 2, 13));
  return corpus;
}

}  // namespace quon::lzcorpus

// Throughput and ratio of LzCompress against liblzo2's fastest (lzo1x_1) and
// best (lzo1x_999) compressors, on bitmap-like pixels, text and random bytes,
// cut into 51,200-byte blocks as the image and video writers hand them over.
// The fingerprint line lets a change to the compressor show that its bytes
// stayed the same.

#include <lzo/lzo1x.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "converter/pdb/LzCompress.h"
#include "tests/support/LzCorpus.h"

namespace {

using quon::lzcorpus::Bytes;
using Clock = std::chrono::steady_clock;

// Each input is cut into blocks of this size, and only the last block of an input can be shorter:
// the 1,048,576-byte text gives 20 full blocks (1,024,000 bytes) and one of 24,576.
constexpr std::size_t kBlock = 51200;

// One named input; the name fills the first column of its table rows.
struct Kind {
  std::string name;
  Bytes data;
};

// Builds five inputs, each from a generator given its own fixed seed; the frames entry joins
// twelve bitmaps made with seeds 100 to 111.
std::vector<Kind> Corpus() {
  using namespace quon::lzcorpus;
  std::vector<Kind> corpus;
  Bytes frames;  // 160x160 16-bit frames, as the video encoder sees them
  for (std::uint32_t i = 0; i < 12; ++i) {
    const Bytes f = Bitmap16(160, 160, 100 + i);
    frames.insert(frames.end(), f.begin(), f.end());
  }
  corpus.push_back({"16-bit frames", std::move(frames)});
  corpus.push_back({"16-bit 640x480", Bitmap16(640, 480, 7)});
  corpus.push_back({"8-bit 1024x768", Bitmap8(1024, 768, 8)});
  corpus.push_back({"text", Text(1 << 20, 9)});
  // 512 << 10 is 524,288 bytes: ten full blocks and a last one of 12,288.
  corpus.push_back({"random", RandomBytes(512 << 10, 10)});
  return corpus;
}

// Compresses `data` block by block; returns the total compressed size.
using Compressor = std::function<std::size_t(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t)>;

// mbPerSecond covers every pass Measure made; size is the compressed total of one pass.
struct Result {
  double mbPerSecond;
  std::size_t size;
};

// Repeats whole passes over the data until 0.3 s of wall clock have gone, so small inputs still
// get many passes. Throughput is input bytes times passes over seconds: 1,048,576 bytes in 60
// passes over 0.31 s is about 203 MB/s.
Result Measure(const Compressor& compress, const Bytes& data) {
  // The liblzo compressors ignore the capacity argument, so the buffer also gets their worst-case
  // margin of n/16 + 64 + 3 bytes for one block, on top of LzBound.
  Bytes out(quon::LzBound(kBlock) + kBlock / 16 + 64 + 3);
  std::size_t total = 0;
  int runs = 0;
  const auto start = Clock::now();
  double seconds = 0;
  do {
    // Reset on each pass so the reported size is that of one pass, not a sum of several.
    total = 0;
    for (std::size_t at = 0; at < data.size(); at += kBlock) {
      const std::size_t n = std::min(kBlock, data.size() - at);
      total += compress(data.data() + at, n, out.data(), out.size());
    }
    ++runs;
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  } while (seconds < 0.3);
  return {static_cast<double>(data.size()) * runs / seconds / 1e6, total};
}

}  // namespace

int main() {
  // Every other liblzo call depends on this succeeding.
  if (lzo_init() != LZO_E_OK) {
    std::fprintf(stderr, "lzo_init failed\n");
    return 1;
  }
  std::vector<std::uint8_t> lzWork(quon::kLzWorkAreaSize);
  std::vector<std::uint8_t> lzo1Work(LZO1X_1_MEM_COMPRESS);
  std::vector<std::uint8_t> lzo999Work(LZO1X_999_MEM_COMPRESS);
  // One CRC-32 chained in order over each block of each input, starting from 0.
  std::uint32_t fingerprint = 0;

  // The order is relied on below: index 0 must stay LzCompress and index 2 lzo1x_999.
  const std::vector<std::pair<const char*, Compressor>> compressors = {
      {"LzCompress",
       [&](const std::uint8_t* src, std::size_t n, std::uint8_t* dst, std::size_t cap) {
         // Timed with the last argument true, while the fingerprint below passes false. A negative
         // result aborts the run rather than adding a bogus size.
         const int r = quon::LzCompress(src, dst, n, cap, lzWork.data(), true);
         if (r < 0) std::abort();
         return static_cast<std::size_t>(r);
       }},
      {"lzo1x_1",
       [&](const std::uint8_t* src, std::size_t n, std::uint8_t* dst, std::size_t) {
         lzo_uint outLen = 0;
         lzo1x_1_compress(src, n, dst, &outLen, lzo1Work.data());
         return static_cast<std::size_t>(outLen);
       }},
      {"lzo1x_999",
       [&](const std::uint8_t* src, std::size_t n, std::uint8_t* dst, std::size_t) {
         lzo_uint outLen = 0;
         lzo1x_999_compress(src, n, dst, &outLen, lzo999Work.data());
         return static_cast<std::size_t>(outLen);
       }},
  };

  const auto corpus = Corpus();
  std::size_t corpusBytes = 0;
  for (const Kind& k : corpus) corpusBytes += k.data.size();
  std::printf("corpus %.2f MB in %zu-byte blocks\n\n", corpusBytes / 1e6, kBlock);
  std::printf("%-16s %-11s %9s %10s %7s\n", "data", "compressor", "MB/s", "bytes", "ratio");

  std::vector<double> seconds(compressors.size(), 0);
  std::vector<std::size_t> sizes(compressors.size(), 0);
  for (const Kind& k : corpus) {
    for (std::size_t c = 0; c < compressors.size(); ++c) {
      const Result r = Measure(compressors[c].second, k.data);
      // Turns the rate back into the time of one pass (1,048,576 bytes at 203 MB/s is about 0.0052
      // s). The "all" rows therefore divide total bytes by total time, weighting each input by its
      // size.
      seconds[c] += k.data.size() / (r.mbPerSecond * 1e6);
      sizes[c] += r.size;
      std::printf("%-16s %-11s %9.1f %10zu %6.1f%%\n", k.name.c_str(), compressors[c].first, r.mbPerSecond,
                  r.size, 100.0 * r.size / k.data.size());
    }
    // Fingerprint of LzCompress's bytes (with header, as the image writer uses it).
    Bytes out(quon::LzBound(kBlock));
    for (std::size_t at = 0; at < k.data.size(); at += kBlock) {
      const std::size_t n = std::min(kBlock, k.data.size() - at);
      const int r = quon::LzCompress(k.data.data() + at, out.data(), n, out.size(), lzWork.data(), false);
      fingerprint = lzo_crc32(fingerprint, out.data(), static_cast<lzo_uint>(r));
    }
  }
  std::printf("\n%-16s %-11s %9s %10s %7s\n", "all", "compressor", "MB/s", "bytes", "ratio");
  for (std::size_t c = 0; c < compressors.size(); ++c)
    std::printf("%-16s %-11s %9.1f %10zu %6.1f%%\n", "all", compressors[c].first,
                corpusBytes / seconds[c] / 1e6, sizes[c], 100.0 * sizes[c] / corpusBytes);
  // Above 1 means LzCompress took less time than lzo1x_999 over the whole corpus: 0.40 s against
  // 0.05 s prints 8.00x.
  std::printf("\nLzCompress / lzo1x_999 throughput: %.2fx\n", seconds[2] / seconds[0]);
  std::printf("LzCompress output fingerprint (crc32): %08X\n", fingerprint);
  return 0;
}

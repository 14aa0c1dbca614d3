// Every output of the LZ compressor restores to its source with liblzo2's
// LZO1X decoder, stays within LzBound, carries the right check value, and
// together the corpus reaches every token kind the compressor can write.

#include <gtest/gtest.h>
#include <lzo/lzo1x.h>
#include <zlib.h>

#include <set>
#include <string>
#include <vector>

#include "converter/pdb/LzCompress.h"
#include "tests/converter/pdb/LzTokenParser.h"
#include "tests/support/LzCorpus.h"

namespace quon {
namespace {

using lzcorpus::Bytes;

class LzRoundTripTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(lzo_init(), LZO_E_OK); }
};

std::uint32_t HeaderCheck(const Bytes& out) {
  return std::uint32_t{out[4]} << 24 | std::uint32_t{out[5]} << 16 | std::uint32_t{out[6]} << 8 | out[7];
}

TEST_F(LzRoundTripTest, CorpusRestoresWithinBoundWithTheRightCheckValue) {
  std::set<std::string> kinds;
  std::vector<std::uint8_t> work(kLzWorkAreaSize, 0xA5);  // dirty: the call must clear it
  for (const auto& [name, src] : lzcorpus::TestCorpus()) {
    for (bool noHeader : {false, true}) {
      SCOPED_TRACE(name + (noHeader ? " without header" : " with header"));
      Bytes out(LzBound(src.size()));
      const int n = LzCompress(src.data(), out.data(), src.size(), out.size(), work.data(), noHeader);
      ASSERT_GE(n, 0);
      ASSERT_LE(static_cast<std::size_t>(n), LzBound(src.size()));
      out.resize(static_cast<std::size_t>(n));
      const std::size_t start = noHeader ? 0 : 8;
      if (!noHeader) {
        ASSERT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{0, 6, 0, 4}));
      }

      Bytes restored(src.size() + 64);
      lzo_uint restoredSize = restored.size();
      ASSERT_EQ(lzo1x_decompress_safe(out.data() + start, out.size() - start, restored.data(),
                                      &restoredSize, nullptr),
                LZO_E_OK);
      ASSERT_EQ(restoredSize, src.size());
      restored.resize(restoredSize);
      ASSERT_EQ(restored, src);

      const auto tokens = lztest::ParseTokens(out.data() + start, out.size() - start);
      ASSERT_TRUE(tokens.has_value());
      EXPECT_EQ(tokens->end, out.size() - start);
      EXPECT_LE(tokens->maxDistance, 0x7FFEu) << "matches stay inside the 32 KB window";
      kinds.insert(tokens->kinds.begin(), tokens->kinds.end());

      if (!noHeader) {
        Bytes fed;
        for (std::uint16_t c : tokens->counts) {
          fed.push_back(static_cast<std::uint8_t>(c));
          fed.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        const auto expected = static_cast<std::uint32_t>(crc32(0, fed.data(), static_cast<uInt>(fed.size()))) ^ 0xFFFFFFFFu;
        EXPECT_EQ(HeaderCheck(out), expected);
      }
    }
  }
  for (const char* kind : {"first run", "run", "run long", "run long+ext0", "M1/2", "M1/3", "M2", "M3",
                           "M3 ext", "M3 ext+ext0", "M4", "M4 ext"})
    EXPECT_TRUE(kinds.count(kind)) << "no token of kind " << kind;
}

TEST_F(LzRoundTripTest, CorpusBytesAreUnchanged) {
  // The stored formats depend on these exact bytes: a faster search must
  // give the same output. The value was checked against a plain, slow
  // reading of the search rules.
  std::vector<std::uint8_t> work(kLzWorkAreaSize);
  uLong fingerprint = crc32(0, nullptr, 0);
  for (const auto& [name, src] : lzcorpus::TestCorpus()) {
    Bytes out(LzBound(src.size()));
    const int n = LzCompress(src.data(), out.data(), src.size(), out.size(), work.data(), false);
    ASSERT_GE(n, 0) << name;
    fingerprint = crc32(fingerprint, out.data(), static_cast<uInt>(n));
  }
  EXPECT_EQ(fingerprint, 2913671821u);
}

TEST_F(LzRoundTripTest, RandomDataStaysWithinBound) {
  // Incompressible input is the worst case for the bound.
  for (std::size_t n : {1u, 7u, 238u, 239u, 273u, 274u, 5000u, 70000u}) {
    const Bytes src = lzcorpus::RandomBytes(n, static_cast<std::uint32_t>(n));
    Bytes out(LzBound(n));
    const int size = LzCompress(src.data(), out.data(), n, out.size(), nullptr, false);
    ASSERT_GE(size, 0) << n;
    EXPECT_LE(static_cast<std::size_t>(size), LzBound(n)) << n;
  }
}

TEST_F(LzRoundTripTest, FarRepeatUsesM4AndBlockBeyondWindowIsLiteral) {
  const Bytes src = lzcorpus::FarRepeats(7);
  Bytes out(LzBound(src.size()));
  const int n = LzCompress(src.data(), out.data(), src.size(), out.size(), nullptr, true);
  ASSERT_GT(n, 0);
  const auto tokens = lztest::ParseTokens(out.data(), static_cast<std::size_t>(n));
  ASSERT_TRUE(tokens.has_value());
  EXPECT_TRUE(tokens->kinds.count("M4"));
  EXPECT_EQ(tokens->maxDistance, 20000u);
  // The 500-byte block 40,000 bytes back is not found: the random stream
  // around it costs about as many bytes as it had.
  EXPECT_GT(static_cast<std::size_t>(n), src.size() - 1500);
}

}  // namespace
}  // namespace quon

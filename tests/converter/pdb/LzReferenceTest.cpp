// The fast match finder against a plain reading of the search rules: on
// varied data (short and long inputs, near and far repeats, inputs past the
// window and past the ring of chain nodes) LzCompress gives the reference's
// exact bytes.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "converter/pdb/LzCompress.h"
#include "tests/converter/pdb/LzReference.h"
#include "tests/support/LzCorpus.h"

namespace quon {
namespace {

using lzcorpus::Bytes;

Bytes Compress(const Bytes& src, bool noHeader, void* work) {
  Bytes out(LzBound(src.size()));
  const int n = LzCompress(src.data(), out.data(), src.size(), out.size(), work, noHeader);
  EXPECT_GE(n, 0);
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

TEST(LzReferenceTest, ReferenceGivesTheKnownVectors) {
  EXPECT_EQ(lztest::ReferenceLz::Compress(Bytes(4, 'a'), false),
            (Bytes{0x00, 0x06, 0x00, 0x04, 0xDA, 0x4A, 0x28, 0x04, 0x15, 'a', 'a', 'a', 'a', 0x11, 0, 0}));
  const Bytes abcd = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'c', 'd', 'e', 'f', 'g', 'z', 'a', 'b'};
  EXPECT_EQ(lztest::ReferenceLz::Compress(abcd, false),
            (Bytes{0x00, 0x06, 0x00, 0x04, 0x4A, 0x5F, 0xBD, 0xDB, 0x18, 'a', 'b', 'c', 'd', 'e', 'f', 'g',
                   0x91, 0x00, 'z', 0x00, 0x03, 0x11, 0x00, 0x00}));
}

TEST(LzReferenceTest, VariedDataGivesTheReferenceBytes) {
  std::mt19937 rng(2024);
  std::vector<std::uint8_t> work(kLzWorkAreaSize);
  for (int i = 0; i < 60; ++i) {
    const std::size_t size = i % 20 == 19 ? 150000 + rng() % 100000 : 1 + rng() % 70000;
    const Bytes src = lzcorpus::Mixed(size, rng());
    const bool noHeader = i % 2 == 1;
    SCOPED_TRACE(testing::Message() << "input " << i << ", " << size << " bytes");
    ASSERT_EQ(Compress(src, noHeader, work.data()), lztest::ReferenceLz::Compress(src, noHeader));
  }
}

TEST(LzReferenceTest, CorpusGivesTheReferenceBytes) {
  for (const auto& [name, src] : lzcorpus::TestCorpus()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Compress(src, false, nullptr), lztest::ReferenceLz::Compress(src, false));
  }
}

}  // namespace
}  // namespace quon

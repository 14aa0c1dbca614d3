// The LZ compressor's contract with its callers: it never writes past the
// capacity it is given, reuses a caller's work area safely, and gives the
// same bytes when two conversions compress at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "converter/pdb/LzCompress.h"
#include "tests/support/LzCorpus.h"

namespace quon {
namespace {

using lzcorpus::Bytes;

// Compresses into a buffer of LzBound bytes and trims it to the returned size; a negative result
// fails the check and gives an empty vector.
Bytes Compress(const Bytes& src, bool noHeader, void* work = nullptr) {
  Bytes dst(LzBound(src.size()));
  const int n = LzCompress(src.data(), dst.data(), src.size(), dst.size(), work, noHeader);
  EXPECT_GE(n, 0);
  dst.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return dst;
}

TEST(LzCapacityTest, OneByteShortFailsWithoutWritingPastTheEnd) {
  const std::vector<Bytes> sources = {
      {}, Bytes(4, 'a'), lzcorpus::RandomBytes(3000, 5), lzcorpus::SmallAlphabet(5000, 12, 6),
      lzcorpus::Runs(9), lzcorpus::Bitmap16(64, 32, 3)};
  constexpr std::uint8_t kCanary = 0xC7;
  for (const Bytes& src : sources) {
    for (bool noHeader : {false, true}) {
      SCOPED_TRACE(testing::Message() << src.size() << " bytes, noHeader " << noHeader);
      const Bytes exact = Compress(src, noHeader);
      // This assertion also keeps exact.size() - 1 below from wrapping around for an empty output.
      ASSERT_FALSE(exact.empty());

      // The 32 canary bytes past the exact size reveal any write beyond the given capacity.
      Bytes buffer(exact.size() + 32, kCanary);
      const std::size_t shortCapacity = exact.size() - 1;
      EXPECT_EQ(LzCompress(src.data(), buffer.data(), src.size(), shortCapacity, nullptr, noHeader),
                kLzCapacityExceeded);
      // Bytes below the capacity may be written before the failure; only those from the capacity
      // on must keep the canary.
      for (std::size_t i = shortCapacity; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], kCanary) << "byte " << i << " written past the capacity";

      // With exactly enough room, the call writes the same bytes as with LzBound room and not one
      // byte more.
      std::fill(buffer.begin(), buffer.end(), kCanary);
      ASSERT_EQ(LzCompress(src.data(), buffer.data(), src.size(), exact.size(), nullptr, noHeader),
                static_cast<int>(exact.size()));
      EXPECT_TRUE(std::equal(exact.begin(), exact.end(), buffer.begin()));
      for (std::size_t i = exact.size(); i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kCanary);
    }
  }
}

TEST(LzCapacityTest, ZeroCapacityAndNullDestinationFail) {
  const Bytes src(10, 'z');
  constexpr std::uint8_t kCanary = 0x5A;
  std::uint8_t one = kCanary;
  // A zero capacity must fail without touching the destination: a null pointer is accepted, and
  // the byte behind &one keeps its canary.
  EXPECT_EQ(LzCompress(src.data(), nullptr, src.size(), 0, nullptr, true), kLzCapacityExceeded);
  EXPECT_EQ(LzCompress(src.data(), &one, src.size(), 0, nullptr, false), kLzCapacityExceeded);
  EXPECT_EQ(one, kCanary);
}

TEST(LzCapacityTest, CallerWorkAreaIsClearedAndReusable) {
  const Bytes a = lzcorpus::Text(20000, 1);
  const Bytes b = lzcorpus::Bitmap8(200, 100, 2);
  // The area is prefilled with 0xFF, so any output that depended on leftover contents would differ
  // from the run using the compressor's own area (nullptr).
  std::vector<std::uint8_t> work(kLzWorkAreaSize, 0xFF);
  EXPECT_EQ(Compress(a, false, work.data()), Compress(a, false));
  EXPECT_EQ(Compress(b, true, work.data()), Compress(b, true));
  // Compressing a again after b shows that nothing carries over between calls sharing the area.
  EXPECT_EQ(Compress(a, false, work.data()), Compress(a, false));
  // A work area that is not 4-byte aligned works as well.
  std::vector<std::uint8_t> unaligned(kLzWorkAreaSize + 1);
  EXPECT_EQ(Compress(b, true, unaligned.data() + 1), Compress(b, true));
}

TEST(LzCapacityTest, TwoThreadsAtOnceGiveTheSingleThreadedBytes) {
  const Bytes image = lzcorpus::Bitmap16(160, 160, 4);
  const Bytes frame = lzcorpus::SmallAlphabet(40000, 25, 5);
  const Bytes expectedImage = Compress(image, false);
  const Bytes expectedFrame = Compress(frame, true);

  Bytes imageOut, frameOut;
  // The image thread passes nullptr and the frame thread its own area, so both kinds of work area
  // are in use at once, for four rounds.
  std::vector<std::uint8_t> frameWork(kLzWorkAreaSize);
  for (int round = 0; round < 4; ++round) {
    std::thread imageThread([&] { imageOut = Compress(image, false); });
    std::thread frameThread([&] { frameOut = Compress(frame, true, frameWork.data()); });
    imageThread.join();
    frameThread.join();
    EXPECT_EQ(imageOut, expectedImage);
    EXPECT_EQ(frameOut, expectedFrame);
  }
}

}  // namespace
}  // namespace quon

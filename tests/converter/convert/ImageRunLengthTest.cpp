// Run-length items: exact vectors, the bound, and decoding by an independent
// reader (ImageMagick's Targa RLE decoder reads the same packets).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "ImageTestSupport.h"
#include "converter/convert/RunLength.h"

namespace quon {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Sizes the output from RunLengthBound unless a capacity is given, then trims it to the count that
// Finish returns. A negative count returns two fixed bytes instead of an empty vector, so a failed
// encode cannot pass as the empty input's empty output.
Bytes Encode(const Bytes& in, size_t capacity = SIZE_MAX) {
  Bytes out(capacity == SIZE_MAX ? RunLengthBound(in.size()) : capacity);
  CRunLengthEncoder rle;
  rle.SetOutput(out.data(), out.size());
  rle.PutBytes(in.data(), in.size());
  const long long n = rle.Finish();
  if (n < 0) return {0xDE, 0xAD};
  out.resize(static_cast<size_t>(n));
  return out;
}

// Reads the items independently of the encoder. A control byte with the top bit set repeats the
// next byte (c & 0x7F) + 1 times; otherwise c + 1 literal bytes follow. For example, 0x82 0x41
// gives three 0x41. at() throws on a truncated stream.
Bytes Decode(const Bytes& items) {
  Bytes out;
  for (size_t i = 0; i < items.size();) {
    const std::uint8_t c = items[i++];
    if (c & 0x80) {
      out.insert(out.end(), (c & 0x7F) + 1u, items.at(i++));
    } else {
      for (unsigned k = 0; k <= c; ++k) out.push_back(items.at(i++));
    }
  }
  return out;
}

Bytes Repeat(std::uint8_t b, size_t n) { return Bytes(n, b); }

TEST(ImageRunLength, Vectors) {
  Bytes distinct129(129);
  for (size_t i = 0; i < 129; ++i) distinct129[i] = static_cast<std::uint8_t>(i);
  // 129 distinct bytes need two literal packets: 0x7F with the first 128 bytes, then 0x00 with the
  // byte 128.
  Bytes expect129 = {0x7F};
  expect129.insert(expect129.end(), distinct129.begin(), distinct129.begin() + 128);
  expect129.push_back(0x00);
  expect129.push_back(128);

  // A run of 130 splits into 0xFF 0x41 (128 copies) and a two-byte literal. A lone pair of equal
  // bytes is also written as a literal, so runs of one or two never get a run packet.
  const struct {
    Bytes in, out;
  } cases[] = {
      {{0x41, 0x41, 0x41, 0x42}, {0x82, 0x41, 0x00, 0x42}},
      {{0x41, 0x42, 0x43, 0x44}, {0x03, 0x41, 0x42, 0x43, 0x44}},
      {{0x41, 0x42, 0x42, 0x42}, {0x00, 0x41, 0x82, 0x42}},
      {Repeat(0x41, 130), {0xFF, 0x41, 0x01, 0x41, 0x41}},
      {distinct129, expect129},
      {{}, {}},
      {{0x41, 0x41}, {0x01, 0x41, 0x41}},
      {Repeat(0x00, 128), {0xFF, 0x00}},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c.in), c.out);
}

TEST(ImageRunLength, FreshStatePerOutput) {
  CRunLengthEncoder rle;
  Bytes out(16);
  rle.SetOutput(out.data(), out.size());
  rle.PutBytes(Repeat(0x41, 2).data(), 2);  // left pending, never finished
  // Setting the output again drops the two pending 0x41, so only the literal 0x42 comes out: 0x00
  // 0x42, two bytes.
  rle.SetOutput(out.data(), out.size());
  rle.PutByte(0x42);
  EXPECT_EQ(rle.Finish(), 2);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[1], 0x42);
}

TEST(ImageRunLength, OverflowIsReportedNotWritten) {
  Bytes in = {1, 2, 3, 4, 5, 6};
  Bytes out(8, 0xEE);
  CRunLengthEncoder rle;
  // Six distinct bytes need seven bytes of items, more than the four allowed here.
  rle.SetOutput(out.data(), 4);
  rle.PutBytes(in.data(), in.size());
  EXPECT_EQ(rle.Finish(), -1);
  EXPECT_EQ(out[4], 0xEE);  // nothing past the capacity
}

// Generated inputs of every kind: within the bound, no 0x80/0x81 control
// byte, and they decode back.
TEST(ImageRunLength, PropertiesOnGeneratedInputs) {
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 400; ++trial) {
    Bytes in;
    const size_t n = rng() % 2000;
    // The input kind depends on the trial: random bytes, a three-value alphabet, runs of 1 to 5 of
    // one byte, or a repeated unit of 1 to 4 bytes.
    switch (trial % 4) {
      case 0:
        for (size_t i = 0; i < n; ++i) in.push_back(static_cast<std::uint8_t>(rng()));
        break;
      case 1:
        for (size_t i = 0; i < n; ++i) in.push_back(static_cast<std::uint8_t>(rng() % 3));
        break;
      case 2:
        while (in.size() < n) in.insert(in.end(), 1 + rng() % 5, static_cast<std::uint8_t>(rng()));
        break;
      default: {
        Bytes unit(1 + rng() % 4);
        for (auto& b : unit) b = static_cast<std::uint8_t>(rng() % 4);
        while (in.size() < n) in.insert(in.end(), unit.begin(), unit.end());
      }
    }
    const Bytes out = Encode(in);
    ASSERT_LE(out.size(), RunLengthBound(in.size()));
    for (size_t i = 0; i < out.size();) {
      const std::uint8_t c = out[i];
      ASSERT_NE(c, 0x80);
      ASSERT_NE(c, 0x81);
      // Steps from packet to packet: a run takes two bytes, and a literal takes its control byte
      // plus c + 1 data bytes.
      i += (c & 0x80) ? 2 : c + 2u;
    }
    ASSERT_EQ(Decode(out), in) << "trial " << trial;
  }
}

TEST(ImageRunLength, TargaReaderDecodesTheSameBytes) {
  std::mt19937 rng(7);
  Bytes in;
  while (in.size() < 3000) {
    if (rng() % 2) {
      in.insert(in.end(), 1 + rng() % 200, static_cast<std::uint8_t>(rng()));
    } else {
      for (int k = 0; k < 50; ++k) in.push_back(static_cast<std::uint8_t>(rng()));
    }
  }
  const Bytes items = Encode(in);
  EXPECT_EQ(image_test::RunLengthDecodeViaTga(items, in.size()), in);
}

}  // namespace
}  // namespace quon

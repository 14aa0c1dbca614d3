#pragma once
// The handheld's standard compression: repeat runs (0x80 | (n - 1), byte;
// n = 3..128) and literal runs (n - 1, then n bytes; n = 1..128). The same
// items are Truevision Targa RLE packets of 8-bit pixels. n input bytes never
// give more than RunLengthBound(n) output bytes.

#include <array>
#include <cstddef>
#include <cstdint>

namespace quon {

inline constexpr size_t RunLengthBound(size_t n) { return n + n / 128 + 1; }

class CRunLengthEncoder {
 public:
  CRunLengthEncoder() = default;
  // Starts a fresh stream into buffer (capacity bytes). A write that would
  // pass the capacity stops the encoder; Finish then reports the failure.
  void SetOutput(std::uint8_t* buffer, size_t capacity);
  void PutBytes(const std::uint8_t* data, size_t n);
  void PutByte(std::uint8_t b);
  // Ends the stream; the output length, or -1 when the output did not fit.
  long long Finish();

 private:
  void Reset();
  void Emit(std::uint8_t b);
  void PushLiteral(std::uint8_t b);
  void FlushLiterals();

  std::array<std::uint8_t, 3> window_{};
  unsigned windowCount_ = 0;
  unsigned repeatCount_ = 0;
  std::uint8_t repeatByte_ = 0;
  bool repeating_ = false;
  std::array<std::uint8_t, 128> literals_{};
  unsigned literalCount_ = 0;
  std::uint8_t* out_ = nullptr;
  size_t capacity_ = 0;
  size_t length_ = 0;
  bool overflow_ = false;
};

}  // namespace quon

/*
 * Encodes bytes one at a time. A three-byte window decides between a repeat run and literals.
 * Literals collect in a 128-byte buffer that goes out as one item. Every output byte passes
 * through Emit, which stops writing once the capacity is reached. SetOutput comes before the bytes
 * and Finish after them.
 */
#include "converter/convert/RunLength.h"

#include <cstdint>

namespace quon {

void CRunLengthEncoder::Reset() {
  windowCount_ = 0;
  repeatCount_ = 0;
  repeating_ = false;
  literalCount_ = 0;
  length_ = 0;
  overflow_ = false;
}

void CRunLengthEncoder::SetOutput(std::uint8_t* buffer, size_t capacity) {
  Reset();
  out_ = buffer;
  capacity_ = buffer ? capacity : 0;
}

void CRunLengthEncoder::Emit(std::uint8_t b) {
  if (overflow_) return;
  if (length_ >= capacity_) {
    overflow_ = true;
    return;
  }
  out_[length_++] = b;
}

void CRunLengthEncoder::FlushLiterals() {
  if (literalCount_ == 0) return;
  Emit(static_cast<std::uint8_t>(literalCount_ - 1));
  for (unsigned i = 0; i < literalCount_; ++i) Emit(literals_[i]);
  literalCount_ = 0;
}

void CRunLengthEncoder::PushLiteral(std::uint8_t b) {
  literals_[literalCount_++] = b;
  if (literalCount_ == literals_.size()) FlushLiterals();
}

void CRunLengthEncoder::PutBytes(const std::uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; ++i) PutByte(data[i]);
}

void CRunLengthEncoder::PutByte(std::uint8_t b) {
  if (repeating_) {
    if (b == repeatByte_) {
      // 128 is the longest run one item holds, so it is written at once as 0xFF and the byte, and
      // the next byte starts a fresh window.
      if (++repeatCount_ == 128) {
        Emit(0xFF);
        Emit(repeatByte_);
        repeating_ = false;
        windowCount_ = 0;
      }
      return;
    }
    Emit(static_cast<std::uint8_t>((repeatCount_ - 1) | 0x80));
    Emit(repeatByte_);
    repeating_ = false;
    window_[0] = b;
    windowCount_ = 1;
    return;
  }
  window_[windowCount_++] = b;
  if (windowCount_ < 3) return;
  if (window_[0] == window_[1] && window_[1] == window_[2]) {
    FlushLiterals();
    repeating_ = true;
    repeatByte_ = window_[0];
    repeatCount_ = 3;
    windowCount_ = 0;
    return;
  }
  // The oldest byte can no longer start a run. If the newer two match, they stay as the possible
  // start of one: A B B pushes A and keeps B B.
  PushLiteral(window_[0]);
  if (window_[1] == window_[2]) {
    window_[0] = window_[1];
    window_[1] = window_[2];
    windowCount_ = 2;
  } else {
    PushLiteral(window_[1]);
    window_[0] = window_[2];
    windowCount_ = 1;
  }
}

long long CRunLengthEncoder::Finish() {
  if (repeating_) {
    Emit(static_cast<std::uint8_t>((repeatCount_ - 1) | 0x80));
    Emit(repeatByte_);
    repeating_ = false;
  } else {
    // Fewer than three bytes left in the window go out as literals.
    for (unsigned i = 0; i < windowCount_; ++i) PushLiteral(window_[i]);
    windowCount_ = 0;
    FlushLiterals();
  }
  return overflow_ ? -1 : static_cast<long long>(length_);
}

}  // namespace quon

#pragma once
// Reading a clip through a reader the way the encoder does, for the tests.

#include <cstdint>
#include <vector>

#include "converter/video/VideoReader.h"

namespace quon::video::test {

// The frame count the reader reports for its open file.
std::uint32_t FrameCount(const CVideoReader& reader);

// Reads frames while the reader has more, stopping at the first failed
// read: how many frames were read and the last result (0 when none failed);
// with `pictures`, a copy of each frame read.
struct ReadRun {
  std::uint32_t frames = 0;
  int result = kVideoOk;
};
ReadRun ReadUntilFailure(CVideoReader& reader, std::vector<std::vector<std::uint16_t>>* pictures = nullptr);

}  // namespace quon::video::test

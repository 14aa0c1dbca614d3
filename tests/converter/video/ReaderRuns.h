#pragma once
// Reading a clip through a reader the way the encoder does, for the tests.

#include <cstdint>
#include <filesystem>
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

// What ffprobe and a reader are to see of one test clip.
struct ClipFacts {
  const char* clip;                    // in the clip folder
  std::int64_t probedFrames = -1;      // -1: not checked
  const char* probedRate = nullptr;    // ffprobe's "num/den"; null: not checked
  int probedWidth = 0;                 // 0: not checked
  float rate = -1;                     // the reader's; below 0: not checked
  std::int64_t count = kCountAsProbed; // the reader's frame count
  static constexpr std::int64_t kCountAsProbed = -1;
};

// Checks the clip's facts through ffprobe and opens it with `reader`, which
// then reports the clip's rate and frame count. The reader stays open.
void ExpectClipFacts(const std::filesystem::path& clips, const ClipFacts& facts, CVideoReader& reader);

}  // namespace quon::video::test

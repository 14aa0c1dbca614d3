#pragma once
// Writes an encoder's database to a file, reads it back as the handheld
// would (ViewerModel) and checks every record against what the encoder held
// when it wrote it.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "FakeVideoReader.h"
#include "ViewerModel.h"
#include "converter/video/VideoEncoder.h"

namespace quon::video::test {

struct PlayedVideo {
  PdbFile pdb;
  std::vector<std::uint8_t> header;    // record 0
  std::vector<std::uint16_t> palette;  // from the palette record, if any
  int frameRecords = 0;
  int refreshRecords = 0;
  std::vector<int> refreshAfterFrame;  // output index of the frame each refresh follows
  std::vector<int> blockSizes;         // per frame record
  size_t largestPayload = 0;
  std::filesystem::path file;
};

std::uint32_t HeaderFrameCount(const std::vector<std::uint8_t>& header);
std::uint16_t HeaderDuration(const std::vector<std::uint8_t>& header);

// After every frame record the blocks it carried show the encoder's
// reference frame, and the whole screen does so until the first refresh;
// after every refresh record the whole screen shows the current frame.
::testing::AssertionResult PlayAndCheck(const CVideoEncoder& encoder, const RecordingObserver& observer,
                                        int mode, PlayedVideo* played);

}  // namespace quon::video::test

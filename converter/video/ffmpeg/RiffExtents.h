#pragma once
// The extents an AVI file's own RIFF lists claim, read straight from the
// file: a row of "RIFF" lists ("AVI ", then OpenDML's "AVIX" ones), each
// holding its pictures in a "movi" list, which its index may follow.

#include <cstdint>
#include <istream>

namespace quon::video {

// True when the file of `fileSize` bytes ends before the pictures its RIFF
// lists claim: a "movi" list runs past its end, or a RIFF list does with no
// "movi" list in the part held. A cut after the pictures (in the index) is
// not one: every picture is there. Sizes left open by the writer (0 or
// 0xFFFFFFFF) and what is no RIFF list claim nothing.
bool MoviListRunsPastEnd(std::istream& file, std::uint64_t fileSize);

}  // namespace quon::video

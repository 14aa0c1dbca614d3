#pragma once
// The video benchmark's clip and conversions, shared by bench/video_bench
// (which times them) and the tests (which check that their databases never
// change, whatever the number of threads).

#include <cstdint>
#include <filesystem>
#include <string>

namespace quon::workload {

// Colour modes 1-4: 4 Gray, 16 Gray, 256 Color, 16 Bit Color.
inline constexpr int kVideoModes[] = {1, 2, 3, 4};

// Writes the benchmark clip to `path` with the ffmpeg command line: FFmpeg's
// testsrc2 pattern, 352 x 288 at 15 fps, MPEG-4 from one encoder thread (so
// the same bytes on every machine with this FFmpeg). False when it fails.
bool MakeVideoClip(const std::filesystem::path& path, int seconds = 60);

// Our whole conversion of the clip in a colour mode at 15 fps: open, run,
// write the database file `out`. `workers` as CVideoEncoder::SetWorkerCount
// takes it. False when a step fails.
bool ConvertClip(const std::filesystem::path& clip, int mode, const std::filesystem::path& out,
                 unsigned workers = 0);

// CRC-32 of the database files of the four colour modes, in mode order,
// written into `folder`.
uint32_t VideoFingerprint(const std::filesystem::path& clip, const std::filesystem::path& folder,
                          unsigned workers = 0);

// The value VideoFingerprint gives for the 60-second clip.
inline constexpr uint32_t kVideoFingerprint = 0x40991D58;

}  // namespace quon::workload

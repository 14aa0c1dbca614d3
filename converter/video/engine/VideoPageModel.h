#pragma once
// Display-free rules of the "Convert Video" page and the video engine's
// labels: the source rate and length, the output-rate list, numbers read from
// the page's lists (locale-free), the maximum size, the skip rate, the saved
// control word and the open-file filter.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/video/engine/VideoUi.h"

namespace quon::video {

// "%2.02f" in every locale: "15.00", "29.97".
std::string FormatRate(float rate);
// "%02d:%02d": whole minutes and seconds of `frames` at `rate`, truncated.
std::string FormatLength(std::uint32_t frames, float rate);

// The output-rate list for a source rate. A rate that is not whole gives one
// entry, itself as "%2.02f". A whole rate r gives r and every divisor i of r,
// and for u = r / i with 3 <= u < i also i * (u - 1) ... i * 2, each "%2d",
// once each, in numeric order; the source rate (the last entry) is selected.
struct RateList {
  std::vector<std::string> entries;
  int selected = 0;
};
RateList TargetRateList(float rate);

// Numbers as the page's lists hold them (" 5", "  512", "29.97"): leading
// blanks skipped, then a decimal number; nullopt when there is none.
std::optional<float> ParseLeadingFloat(std::string_view text);
// The whole-number part, saturating at the int64 limits.
std::optional<std::int64_t> ParseLeadingInteger(std::string_view text);

// The maximum-size text (kilobytes) as a byte limit; 0 is no limit, also for
// a text without a number or a number of 0 or below.
std::uint64_t MaxSizeLimit(std::string_view kilobytes);
// The database size as the page shows it: S / 1024 + 1, then " kb".
std::string SizeText(std::uint64_t bytes);

// Refreshes per second from the skip-rate choice: "n sec" gives 1 / n, "None" 0.
float SkipRateFromText(std::string_view text);

// A box the page shows before anything starts.
struct VideoMessage {
  std::string text;
  std::string title;
  VideoIcon icon = VideoIcon::kError;
};
// The output rate against the source-rate label, both read as floats: it
// must be above 0, at most the label, and slow enough for the 16-bit frame
// duration. nullopt when accepted.
std::optional<VideoMessage> CheckOutputRate(std::string_view output, std::string_view sourceLabel);
// The rate the engine gets: the source rate itself when the output equals the
// label (so 29.97 from a 29.97003 movie keeps every frame), else the output.
float OutputRateForEngine(std::string_view output, std::string_view sourceLabel, float sourceRate);

// "Saved Video controls": bits 0-2 colour index, 3-4 playback index, 5
// Preview, 6 Auto Install. A field outside its radio group keeps its default.
struct VideoControls {
  int colourIndex = 1;    // 16 Gray
  int playbackIndex = 0;  // Repeat Video
  bool preview = true;
  bool autoInstall = false;
};
std::uint32_t PackVideoControls(const VideoControls& controls);
VideoControls UnpackVideoControls(std::uint32_t word);
// Radio indices to the engine's numbers: colour 0-3 to modes 1-4, playback
// 0 ("Repeat Video") to 1 and 1 ("Play Video Once") to 0.
int ColorModeFromIndex(int colourIndex);
int PlaybackModeFromIndex(int playbackIndex);

// One open-file filter entry per reader whose support started:
// "Microsoft Video for Windows(*.avi)" with the pattern "*.avi".
struct ReaderFilter {
  std::string description;
  std::string pattern;
};
struct ReaderInfo {
  std::string name;
  std::string extension;
  bool started = false;
};
std::vector<ReaderFilter> OpenFilterEntries(const std::vector<ReaderInfo>& readers);
// The entries as "description|pattern|" pairs, each closed by a bar.
std::string OpenFilterString(const std::vector<ReaderFilter>& entries);

}  // namespace quon::video

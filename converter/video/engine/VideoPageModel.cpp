/*
 * Turns the page's texts and choices into labels and engine inputs and back, with no window
 * involved and no shared state. Labels are written with to_chars or snprintf on plain integers, so
 * no locale decimal mark leaks in. Texts are read back with from_chars, which skips nothing
 * itself, so SkipBlanks runs first; numbers too large saturate instead of failing. CheckOutputRate
 * and OutputRateForEngine read the output and the source label the same way, so a rate the check
 * accepts is the one the engine gets, unless it equals the label.
 */
#include "converter/video/engine/VideoPageModel.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>

#include "converter/video/engine/VideoTexts.h"

namespace quon::video {
namespace {

// A 16-bit millisecond field holds frame durations up to this.
constexpr float kMaxFrameDuration = 65535.0f;
// Whole rates from here on are too large for "%2d" entries.
constexpr float kLargestWholeRate = 2147483520.0f;  // the float just below 2^31
// A rate list never grows past this many entries, whatever rate a file claims.
constexpr size_t kMaxRateEntries = 4096;

// Only spaces and tabs are skipped; an empty or all-blank text gives an empty view, which both
// parsers then report as having no number.
std::string_view SkipBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// Width 2 pads small values, so 5 becomes " 5", the form the list holds and ParseLeadingFloat
// reads back once the blank is skipped.
std::string FormatWhole(std::int64_t value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%2lld", static_cast<long long>(value));
  return buffer;
}

}  // namespace

// to_chars with fixed precision 2 ignores the C locale: 29.97003 gives "29.97", 15 gives "15.00";
// a conversion error falls back to "0.00".
std::string FormatRate(float rate) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, rate, std::chars_format::fixed, 2);
  if (ec != std::errc()) return "0.00";
  return std::string(buffer, end);
}

std::string FormatLength(std::uint32_t frames, float rate) {
  long long minutes = 0, seconds = 0;
  // Single precision, as the length was always worked out.
  const float total = float(frames) / rate;
  if (rate > 0 && std::isfinite(total)) {
    const float wholeMinutes = std::trunc(total / 60.0f);
    minutes = wholeMinutes < 1e15f ? static_cast<long long>(wholeMinutes) : 999999999999999LL;
    seconds = static_cast<long long>(std::trunc(total - float(minutes) * 60.0f));
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", minutes, seconds);
  return buffer;
}

RateList TargetRateList(float rate) {
  RateList list;
  // Rates below 1, above the int32 range, fractional or NaN fail this test and give a single
  // formatted entry.
  const bool whole = rate >= 1.0f && rate <= kLargestWholeRate && std::trunc(rate) == rate;
  if (!whole) {
    list.entries.push_back(FormatRate(rate));
    return list;
  }
  const auto r = static_cast<std::int64_t>(rate);
  std::set<std::int64_t> values{r};
  std::vector<std::int64_t> divisors;
  // Trial division up to the square root collects each divisor pair once; r is below 2^31, so d *
  // d never overflows int64. Example r = 12 gives 1, 12, 2, 6, 3, 4.
  for (std::int64_t d = 1; d * d <= r; ++d) {
    if (r % d != 0) continue;
    divisors.push_back(d);
    if (d != r / d) divisors.push_back(r / d);
  }
  for (std::int64_t i : divisors) values.insert(i);
  // For u = r / i with 3 <= u < i: the multiples i * (u - 1) ... i * 2.
  for (std::int64_t i : divisors) {
    const std::int64_t u = r / i;
    if (u < 3 || u >= i) continue;
    // The entry cap is checked only here, on the multiples; divisors are inserted uncapped.
    for (std::int64_t k = u - 1; k >= 2 && values.size() < kMaxRateEntries; --k) values.insert(i * k);
  }
  for (std::int64_t value : values) list.entries.push_back(FormatWhole(value));
  // The set is sorted and every other value is a divisor or i * k with k < u, so below r; the last
  // entry is therefore r itself.
  list.selected = static_cast<int>(list.entries.size()) - 1;
  return list;
}

std::optional<float> ParseLeadingFloat(std::string_view text) {
  text = SkipBlanks(text);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // No digits consumed means no number; this check also keeps front() from running on an empty
  // view.
  if (end == text.data()) return std::nullopt;
  const bool negative = text.front() == '-';
  // A double out of range is judged by its text: a negative exponent ("1e-400") reads as 0,
  // anything else ("1e400") as infinity, signed by a leading minus.
  if (ec == std::errc::result_out_of_range) {
    const std::string_view number(text.data(), static_cast<size_t>(end - text.data()));
    const bool tiny = number.find("e-") != std::string_view::npos || number.find("E-") != std::string_view::npos;
    const float magnitude = tiny ? 0.0f : std::numeric_limits<float>::infinity();
    return negative ? -magnitude : magnitude;
  }
  // A value that fits a double but not a float, such as 1e39, becomes infinity rather than going
  // through an out-of-range cast.
  if (std::fabs(value) > double(std::numeric_limits<float>::max())) {
    return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(value);
}

std::optional<std::int64_t> ParseLeadingInteger(std::string_view text) {
  text = SkipBlanks(text);
  std::int64_t value = 0;
  // Parsing stops at the first non-digit, so "29.97" gives 29.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (end == text.data()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    return text.front() == '-' ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  return value;
}

std::uint64_t MaxSizeLimit(std::string_view kilobytes) {
  const std::optional<std::int64_t> value = ParseLeadingInteger(kilobytes);
  // A missing number, 0 or a negative count all mean no limit.
  if (!value || *value <= 0) return 0;
  const auto k = static_cast<std::uint64_t>(*value);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Multiplying is checked against max / 1024 first, so a huge count saturates to the uint64
  // maximum instead of wrapping; "  512" gives 524288.
  return k > kMax / 1024 ? kMax : k * 1024;
}

std::string SizeText(std::uint64_t bytes) {
  // One is always added, so 0 bytes shows "1 kb" and 1024 bytes "2 kb".
  return std::to_string(bytes / 1024 + 1) + " kb";
}

float SkipRateFromText(std::string_view text) {
  const std::optional<float> seconds = ParseLeadingFloat(text);
  // "2 sec" gives 0.5; "None", 0, negatives and NaN fail the test and give 0.
  return seconds && *seconds > 0 ? 1.0f / *seconds : 0.0f;
}

std::optional<VideoMessage> CheckOutputRate(std::string_view output, std::string_view sourceLabel) {
  // A text without a number counts as 0, so a missing source label rejects every positive rate as
  // above the source.
  const float rate = ParseLeadingFloat(output).value_or(0.0f);
  const float source = ParseLeadingFloat(sourceLabel).value_or(0.0f);
  // Negated comparisons make a NaN rate fail here and in the frame-duration check. Example: 0.01
  // needs 100000 ms per frame, beyond 65535, so it is too low.
  if (!(rate > 0)) return VideoMessage{text::kRateNotAboveZero, text::kBadRateTitle};
  if (rate > source) return VideoMessage{text::kRateAboveSource, text::kBadRateTitle};
  if (!(1000.0f / rate <= kMaxFrameDuration)) return VideoMessage{text::kRateTooLow, text::kBadRateTitle};
  return std::nullopt;
}

float OutputRateForEngine(std::string_view output, std::string_view sourceLabel, float sourceRate) {
  const float rate = ParseLeadingFloat(output).value_or(0.0f);
  const std::optional<float> label = ParseLeadingFloat(sourceLabel);
  // Exact float equality of the two parsed texts: output "29.97" against label "29.97" returns the
  // source's 29.97003.
  return label && rate == *label ? sourceRate : rate;
}

std::uint32_t PackVideoControls(const VideoControls& c) {
  // Each field is masked to its width, so a bad index loses its high bits rather than spilling
  // into the next field: colour 9 is stored as 1.
  return (static_cast<std::uint32_t>(c.colourIndex) & 7u) | ((static_cast<std::uint32_t>(c.playbackIndex) & 3u) << 3) |
         (c.preview ? 0x20u : 0u) | (c.autoInstall ? 0x40u : 0u);
}

VideoControls UnpackVideoControls(std::uint32_t word) {
  VideoControls c;
  const int colour = static_cast<int>(word & 7u);
  const int playback = static_cast<int>((word >> 3) & 3u);
  // The three colour bits can hold 4-7 and the two playback bits 2-3; such values leave the
  // defaults in place.
  if (colour <= 3) c.colourIndex = colour;
  if (playback <= 1) c.playbackIndex = playback;
  c.preview = (word & 0x20u) != 0;
  c.autoInstall = (word & 0x40u) != 0;
  return c;
}

int ColorModeFromIndex(int colourIndex) {
  // An out-of-range index falls back to the default colour index, mode 2; the recursion ends at
  // once since that default is in range.
  return colourIndex >= 0 && colourIndex <= 3 ? colourIndex + 1 : ColorModeFromIndex(VideoControls{}.colourIndex);
}

// Any index but 1 means repeat.
int PlaybackModeFromIndex(int playbackIndex) { return playbackIndex == 1 ? 0 : 1; }

std::vector<ReaderFilter> OpenFilterEntries(const std::vector<ReaderInfo>& readers) {
  std::vector<ReaderFilter> entries;
  for (const ReaderInfo& reader : readers) {
    // Readers whose support did not start get no entry; order follows the input.
    if (!reader.started) continue;
    entries.push_back({reader.name + "(*." + reader.extension + ")", "*." + reader.extension});
  }
  return entries;
}

std::string OpenFilterString(const std::vector<ReaderFilter>& entries) {
  std::string filter;
  // Every pair, the last included, ends with a bar; no entries give an empty string.
  for (const ReaderFilter& entry : entries) filter += entry.description + "|" + entry.pattern + "|";
  return filter;
}

}  // namespace quon::video

// The "Convert Video" page's rules and the engine's labels, as tables.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "converter/video/engine/VideoPageModel.h"
#include "converter/video/engine/VideoTexts.h"
#include "tests/support/TempFolder.h"

namespace quon::video {
namespace {

// The entries joined with commas, then " @" and the selected index, so a whole rate list can be
// compared as one string.
std::string Joined(const RateList& list) {
  std::string out;
  for (const std::string& e : list.entries) out += (out.empty() ? "" : ",") + e;
  return out + " @" + std::to_string(list.selected);
}

TEST(VideoPageModel, TargetRateLists) {
  struct Case {
    float rate;
    const char* list;
  };
  const Case cases[] = {
      {30, " 1, 2, 3, 5, 6,10,12,15,18,20,24,30 @11"},
      {15, " 1, 3, 5,10,15 @4"},
      {12.5f, "12.50 @0"},
      {1, " 1 @0"},
      {7, " 1, 7 @1"},
      // Numeric order past 99, with the source rate selected.
      {100, " 1, 2, 4, 5,10,20,25,40,50,60,75,80,100 @12"},
      {120, " 1, 2, 3, 4, 5, 6, 8,10,12,15,20,24,30,36,40,45,48,60,72,75,80,84,90,96,100,105,108,120 @27"},
      {29.97003f, "29.97 @0"},
      {0.5f, "0.50 @0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Joined(TargetRateList(c.rate)), c.list) << c.rate;
  // A rate no file really has still makes a bounded list.
  const RateList huge = TargetRateList(2095133040.0f);
  EXPECT_LE(huge.entries.size(), 4096u);
  EXPECT_EQ(huge.entries[size_t(huge.selected)], std::to_string(std::int64_t(2095133040.0f)));
}

TEST(VideoPageModel, LengthAndRateLabels) {
  // FormatLength takes the frame count and the rate: 900 frames at 15 a second are 60 seconds,
  // shown as "01:00".
  EXPECT_EQ(FormatLength(900, 15), "01:00");
  EXPECT_EQ(FormatLength(905, 15), "01:00");  // seconds truncated
  EXPECT_EQ(FormatLength(30, 15), "00:02");
  EXPECT_EQ(FormatLength(0, 15), "00:00");
  // Minutes are not wrapped into hours: 36059 seconds show as "600:59".
  EXPECT_EQ(FormatLength(36000 * 15 + 59 * 15, 15), "600:59");
  EXPECT_EQ(FormatRate(15), "15.00");
  EXPECT_EQ(FormatRate(5), "5.00");
  EXPECT_EQ(FormatRate(12.5f), "12.50");
  // SizeText divides bytes by 1024 and adds one, so even 0 bytes shows "1 kb".
  EXPECT_EQ(SizeText(0), "1 kb");
  EXPECT_EQ(SizeText(102400), "101 kb");
  EXPECT_EQ(SizeText(102399), "100 kb");
}

// "29.97" must not become "29,97" where the decimal mark is a comma, nor be
// read back as 29.
TEST(VideoPageModel, NumbersIgnoreTheLocale) {
  testing::TempFolder locales;
  // The locale is built into a temporary folder and found through LOCPATH; the test is skipped if
  // it cannot be built.
  const std::string make = "localedef -i de_DE -f UTF-8 '" + (locales / "de_DE.UTF-8").string() + "' 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "cannot make the de_DE.UTF-8 locale";
  testing::ScopedEnv path("LOCPATH", locales.path().c_str());
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%.2f", 1.5);
  EXPECT_STREQ(buffer, "1,50");  // the locale is really in force
  EXPECT_EQ(FormatRate(29.97003f), "29.97");
  EXPECT_EQ(Joined(TargetRateList(29.97003f)), "29.97 @0");
  EXPECT_EQ(ParseLeadingFloat("29.97"), 29.97f);
  EXPECT_EQ(CheckOutputRate("29.97", "29.97"), std::nullopt);
  // The C locale is put back so that later tests format numbers with a dot.
  std::setlocale(LC_ALL, "C");
}

TEST(VideoPageModel, ReadingNumbers) {
  // Leading spaces are skipped and text after the number is ignored; with no number at all the
  // result is empty.
  EXPECT_EQ(ParseLeadingFloat(" 5"), 5.0f);
  EXPECT_EQ(ParseLeadingFloat("  512"), 512.0f);
  EXPECT_EQ(ParseLeadingFloat("12.50 fps"), 12.5f);
  EXPECT_EQ(ParseLeadingFloat("abc"), std::nullopt);
  EXPECT_EQ(ParseLeadingFloat(""), std::nullopt);
  // Overflow gives infinity and underflow gives 0, while integers saturate at the int64 maximum.
  EXPECT_EQ(ParseLeadingFloat("1e99"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(ParseLeadingFloat("1e-99"), 0.0f);
  EXPECT_EQ(ParseLeadingInteger("  100"), 100);
  EXPECT_EQ(ParseLeadingInteger("-5"), -5);
  EXPECT_EQ(ParseLeadingInteger("99999999999999999999999"), std::numeric_limits<std::int64_t>::max());
}

TEST(VideoPageModel, MaxSizeLimits) {
  struct Case {
    const char* text;
    std::uint64_t bytes;
  };
  const Case cases[] = {
      {"7168", 7168u * 1024}, {"  512", 512u * 1024}, {"  100", 102400}, {"abc", 0}, {"-5", 0}, {"0", 0},
      {"", 0},
      // atoi x 1024 once overflowed; now it saturates.
      {"4194304", 4194304ull * 1024}, {"99999999999999999999", UINT64_MAX},
  };
  // The text is read as kilobytes times 1024; a non-number, a negative number, zero or an empty
  // string gives 0.
  for (const Case& c : cases) EXPECT_EQ(MaxSizeLimit(c.text), c.bytes) << c.text;
}

TEST(VideoPageModel, SkipRates) {
  // "N sec" gives 1/N, so "5 sec" is 0.2; "None" gives 0.
  EXPECT_EQ(SkipRateFromText("None"), 0.0f);
  EXPECT_EQ(SkipRateFromText("1 sec"), 1.0f);
  EXPECT_EQ(SkipRateFromText("2 sec"), 0.5f);
  EXPECT_EQ(SkipRateFromText("5 sec"), 0.2f);
}

TEST(VideoPageModel, OutputRateChecks) {
  struct Case {
    const char* output;
    const char* problem;  // null when accepted
  };
  const Case cases[] = {
      {"", text::kRateNotAboveZero},  {"0", text::kRateNotAboveZero},  {"abc", text::kRateNotAboveZero},
      {"-3", text::kRateNotAboveZero}, {"nan", text::kRateNotAboveZero}, {" 5", nullptr},
      {"15", nullptr},                 {"15.00", nullptr},              {"16", text::kRateAboveSource},
      {"15.01", text::kRateAboveSource}, {"inf", text::kRateAboveSource}, {"0.01", text::kRateTooLow},
      {"0.0153", nullptr},
  };
  for (const Case& c : cases) {
    // Every output is checked against a source label of "15.00"; "inf" counts as above the source,
    // and "nan" as not above zero.
    const auto message = CheckOutputRate(c.output, "15.00");
    if (c.problem == nullptr) {
      EXPECT_EQ(message, std::nullopt) << c.output;
    } else {
      ASSERT_TRUE(message) << c.output;
      EXPECT_EQ(message->text, c.problem) << c.output;
      // Every rejection uses the same title and the error icon; only the text differs.
      EXPECT_EQ(message->title, text::kBadRateTitle);
      EXPECT_EQ(message->icon, VideoIcon::kError);
    }
  }
  // 29.97 from a 30000/1001 movie: accepted, and the engine gets the exact rate.
  EXPECT_EQ(CheckOutputRate("29.97", "29.97"), std::nullopt);
  // When the output text equals the source label, the engine gets the exact source rate; other
  // texts are passed on as parsed.
  EXPECT_EQ(OutputRateForEngine("29.97", "29.97", 29.97003f), 29.97003f);
  EXPECT_EQ(OutputRateForEngine("15", "29.97", 29.97003f), 15.0f);
}

TEST(VideoPageModel, SavedControls) {
  EXPECT_EQ(PackVideoControls({2, 1, true, false}), 0x2Au);
  // Default controls pack to 0x21, which the fourth case below unpacks back to the same defaults.
  EXPECT_EQ(PackVideoControls({}), 0x21u);
  struct Case {
    std::uint32_t word;
    VideoControls expected;
  };
  // A word holding a value that matches no radio button keeps that control's default index, while
  // the other fields are still read.
  const Case cases[] = {
      {0x4B, {3, 1, false, true}},
      {0x07, {1, 0, false, false}},  // colour 7 is no radio: the default stays
      {0x18, {0, 0, false, false}},  // playback 3 likewise
      {0x21, {1, 0, true, false}},
  };
  for (const Case& c : cases) {
    const VideoControls got = UnpackVideoControls(c.word);
    EXPECT_EQ(got.colourIndex, c.expected.colourIndex) << c.word;
    EXPECT_EQ(got.playbackIndex, c.expected.playbackIndex) << c.word;
    EXPECT_EQ(got.preview, c.expected.preview) << c.word;
    EXPECT_EQ(got.autoInstall, c.expected.autoInstall) << c.word;
  }
  // Colour indexes map to modes one higher; playback indexes 0 and 1 map to modes 1 and 0.
  EXPECT_EQ(ColorModeFromIndex(0), 1);
  EXPECT_EQ(ColorModeFromIndex(3), 4);
  EXPECT_EQ(PlaybackModeFromIndex(0), 1);
  EXPECT_EQ(PlaybackModeFromIndex(1), 0);
}

TEST(VideoPageModel, OpenFilter) {
  // Each available reader adds "name(*.ext)|*.ext|"; when no reader is available the filter is an
  // empty string.
  const std::vector<ReaderInfo> both = {{"Microsoft Video for Windows", "avi", true},
                                        {"Apple QuickTime for Windows", "mov", true}};
  EXPECT_EQ(OpenFilterString(OpenFilterEntries(both)),
            "Microsoft Video for Windows(*.avi)|*.avi|Apple QuickTime for Windows(*.mov)|*.mov|");
  const std::vector<ReaderInfo> none = {{"Microsoft Video for Windows", "avi", false},
                                        {"Apple QuickTime for Windows", "mov", false}};
  EXPECT_EQ(OpenFilterString(OpenFilterEntries(none)), "");
}

}  // namespace
}  // namespace quon::video

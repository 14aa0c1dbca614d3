// The video engine without a display: real clips through the registry's
// readers, or programmed readers, and a recording fake of the page. Every
// state change, box, progress step and the pause are checked as the page
// would see them.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>

#include "../ClipFiles.h"
#include "../FakeVideoReader.h"
#include "../ViewerModel.h"
#include "RecordingVideoUi.h"
#include "converter/video/VideoFormat.h"
#include "converter/video/engine/VideoEngine.h"
#include "converter/video/engine/VideoTexts.h"
#include "platform/settings/SettingsStore.h"
#include "tests/support/TempFolder.h"

namespace quon::video {
namespace {
namespace fs = std::filesystem;
using test::RecordingVideoUi;

// Recorded lines join the kind, the title and the text as "box info <title>: <text>", so a whole
// box can be compared as one string against the fake's event list.
const std::string kFinishedBox = std::string("box info ") + text::kFinishedTitle + ": " + text::kFinishedText;
const std::string kStoppedBox = std::string("box info ") + text::kStoppedTitle + ": " + text::kStoppedText;
const std::string kErrorBox =
    std::string("box error ") + text::kConversionErrorTitle + ": " + text::kConversionErrorText;

// The line every failed OpenVideo records; only the trailing reason changes with the kind of
// failure, as the cases below show.
std::string OpenError(const char* reason) {
  return std::string("box error Video Error: Failed to open video file: ") + reason;
}

// Readers that serve programmed frames: "avi" at index 0, "mov" at index 1.
struct FakeReaders {
  test::FakeVideoReader* avi;
  test::FakeVideoReader* mov;
  std::unique_ptr<CVideoReaderRegistry> registry;
};

// Both readers get the same rate, frame count and frame source. The raw pointers are kept before
// ownership moves into the registry, so a test can still set failReadAt or initResult. initResult
// has to be set before MakeEngine, because Init already reports a reader that failed to start.
FakeReaders MakeFakeReaders(float rate, std::uint32_t count, test::FakeVideoReader::FrameSource source) {
  auto avi = std::make_unique<test::FakeVideoReader>(rate, count, source);
  auto mov = std::make_unique<test::FakeVideoReader>(rate, count, source);
  avi->name = "Fake AVI";
  avi->extension = "avi";
  mov->name = "Fake movie";
  mov->extension = "mov";
  // The registry slot starts empty and is filled only once both readers have been moved into the
  // list.
  FakeReaders readers{avi.get(), mov.get(), nullptr};
  std::vector<std::unique_ptr<CVideoReader>> list;
  list.push_back(std::move(avi));
  list.push_back(std::move(mov));
  readers.registry = std::make_unique<CVideoReaderRegistry>(std::move(list));
  return readers;
}

// Frames whose every pixel differs: about 51 KB a frame in 16-bit colour.
void NoiseFrame(std::uint32_t index, std::vector<std::uint16_t>& frame) {
  // Seeding with index + 1 makes each frame reproducible and different from its neighbours, so
  // 16-bit output cannot shrink by repetition; the mask keeps every value within 15 bits.
  std::mt19937 random(index + 1);
  frame.resize(kSourcePixels);
  for (std::uint16_t& pixel : frame) pixel = static_cast<std::uint16_t>(random() & 0x7FFF);
}

class VideoEngineTest : public ::testing::Test {
 protected:
  // Every test of this fixture and of StopQuestionTest is skipped without the clip folder,
  // including those that only use fake readers.
  void SetUp() override {
    clips_ = test::ClipDir();
    if (clips_.empty()) GTEST_SKIP() << "ffmpeg is missing";
  }

  // An engine over the given registry (real readers when null), started.
  std::unique_ptr<CVideoEngine> MakeEngine(std::unique_ptr<CVideoReaderRegistry> registry = nullptr) {
    // The install callback records "user path" for each call and returns installResult_, so a test
    // decides what the install step reports by setting that field first.
    auto engine = std::make_unique<CVideoEngine>(
        &ui_,
        [this](const std::string& user, const std::string& path) {
          installs_.push_back(user + " " + path);
          return installResult_;
        },
        std::move(registry));
    // All engines in one test share settings_, which is how AFailingReaderWarnsOncePerUser sees
    // what a previous engine stored.
    EXPECT_EQ(engine->Init(&settings_), 0);
    return engine;
  }

  // Opens, targets out/<name>.pdb and converts; the result of StartConversion.
  int Convert(CVideoEngine& engine, const fs::path& clip, const std::string& name, VideoConversionRequest request) {
    // -1 marks a failed open, which keeps it apart from StartConversion's own results. RunPending
    // afterwards runs the calls still queued once the dialog has ended, so the final boxes and
    // "idle" are recorded before the caller looks.
    if (engine.OpenVideo(clip.string(), clip.filename().string(), clip.extension().string()) != 0) return -1;
    fs::create_directories(folder_ / "out");
    engine.SetTarget((folder_ / "out").string(), name + ".pdb", name);
    const int result = engine.StartConversion(request);
    ui_.RunPending();
    return result;
  }

  // Only the colour mode and output rate are set; every other request field keeps its default, so
  // auto install is off unless a test turns it on.
  static VideoConversionRequest Request(int mode, float rate) {
    VideoConversionRequest request;
    request.colorMode = mode;
    request.outputRate = rate;
    return request;
  }

  fs::path clips_;
  testing::TempFolder folder_;
  // folder_ is declared above settings_, so the folder exists when settings_ is built from its
  // path.
  SettingsStore settings_{folder_ / "settings.ini"};
  RecordingVideoUi ui_;
  std::vector<std::string> installs_;
  int installResult_ = 0;
};

TEST_F(VideoEngineTest, OpeningAClipFillsThePage) {
  auto engine = MakeEngine();
  EXPECT_EQ(engine->GetState(), kStateNothingOpen);
  const fs::path clip = clips_ / "avi_320x240_15.avi";
  // The short file name and the bare extension are passed separately from the full path, as the
  // page would pass them.
  ASSERT_EQ(engine->OpenVideo(clip.string(), "avi_320x240_15.avi", "avi"), 0);
  EXPECT_EQ(engine->GetState(), kStateOpen);
  // A two-second clip at 15 frames a second gives "00:02", and "@4" selects the fifth entry, 15,
  // the source rate itself.
  EXPECT_EQ(ui_.Events(), (std::vector<std::string>{"source 15.00 00:02", "rates [ 1] [ 3] [ 5] [10] [15] @4"}));
  EXPECT_EQ(engine->SourceRate(), 15.0f);
}

TEST_F(VideoEngineTest, FailedOpensAreReportedAndKeepThePreviousVideo) {
  auto engine = MakeEngine();
  // 4000 repeated bytes that no reader accepts, under a name with a supported extension.
  test::WriteFileBytes(folder_ / "garbage.avi", std::vector<std::uint8_t>(4000, 0x5A));
  // A good clip is opened first, so each failure below has to leave it open rather than drop back
  // to nothing open.
  ASSERT_EQ(engine->OpenVideo((clips_ / "exact_20fps.avi").string(), "exact_20fps.avi", "avi"), 0);
  struct Case {
    fs::path file;
    int result;
    const char* reason;
  };
  const Case cases[] = {
      {folder_ / "garbage.avi", kVideoUnsupported, text::kReasonUnsupported},
      {clips_ / "avi_audio_only.avi", kVideoNoMoreFrames, text::kReasonUnknown},
      {folder_ / "missing.avi", kVideoCannotOpen, text::kReasonInUse},
      {folder_ / "notes.txt", kVideoUnsupported, text::kReasonUnsupported},
  };
  // Each case clears the log first, so the single expected line proves that a failed open records
  // nothing besides its box.
  for (const Case& c : cases) {
    ui_.ClearEvents();
    EXPECT_EQ(engine->OpenVideo(c.file.string(), c.file.filename().string(), c.file.extension().string()), c.result)
        << c.file;
    EXPECT_EQ(ui_.Events(), std::vector<std::string>{OpenError(c.reason)}) << c.file;
    EXPECT_EQ(engine->GetState(), kStateOpen);
  }
  // Saving after the failures converts the video that stayed open.
  fs::create_directories(folder_ / "out");
  engine->SetTarget((folder_ / "out").string(), "kept.pdb", "kept");
  ui_.ClearEvents();
  // The output rate equals the source's 20 frames a second, so every frame becomes a record: one
  // header plus kExactFrames.
  ASSERT_EQ(engine->StartConversion(Request(kColorGray16, 20)), 0);
  ui_.RunPending();
  EXPECT_EQ(ui_.EventsStartingWith("box"), std::vector<std::string>{kFinishedBox});
  test::PdbFile pdb;
  ASSERT_TRUE(test::ParsePdb(test::ReadFileBytes(folder_ / "out" / "kept.pdb"), &pdb));
  EXPECT_EQ(pdb.records.size(), 1u + test::kExactFrames);
  EXPECT_EQ(pdb.name, "kept");
}

TEST_F(VideoEngineTest, AZeroFrameRateIsNotSupported) {
  FakeReaders readers = MakeFakeReaders(0, 10, nullptr);
  auto engine = MakeEngine(std::move(readers.registry));
  // A reader reporting 0 frames a second is refused as unsupported, and since nothing was open
  // before, StartConversion then has nothing to convert.
  EXPECT_EQ(engine->OpenVideo("/v/still.avi", "still.avi", "avi"), kVideoUnsupported);
  EXPECT_EQ(ui_.Events(), std::vector<std::string>{OpenError(text::kReasonUnsupported)});
  EXPECT_EQ(engine->GetState(), kStateNothingOpen);
  EXPECT_EQ(engine->StartConversion(Request(kColorGray16, 1)), kVideoNotOpen);
}

// Whatever the readers make of these, each run ends in exactly one way.
TEST_F(VideoEngineTest, AHugePictureAndACutClipEndOnce) {
  auto engine = MakeEngine();
  std::vector<std::uint8_t> bytes = test::ReadFileBytes(clips_ / "exact_20fps.avi");
  // Half the bytes of a valid clip, so the reader meets the end of the data partway through.
  bytes.resize(bytes.size() / 2);
  test::WriteFileBytes(folder_ / "cut.avi", bytes);
  for (const fs::path& clip : {clips_ / "avi_4k.avi", folder_ / "cut.avi"}) {
    ui_.ClearEvents();
    const int result = Convert(*engine, clip, "odd", Request(kColor256, 5));
    EXPECT_FALSE(engine->IsConverting());
    EXPECT_FALSE(ui_.Busy());
    const auto boxes = ui_.EventsStartingWith("box");
    ASSERT_EQ(boxes.size(), 1u) << clip;
    // A run that started may end either as finished or as a conversion error, while a refused
    // start shows an open error; either way exactly one box and no busy state remain.
    if (result == 0) {
      EXPECT_TRUE(boxes[0] == kFinishedBox || boxes[0] == kErrorBox) << boxes[0];
    } else {
      EXPECT_EQ(boxes[0].rfind("box error Video Error", 0), 0u) << boxes[0];
    }
  }
}

TEST_F(VideoEngineTest, ConvertsInEveryColourModeAndEndsInOneStep) {
  auto engine = MakeEngine();
  // The loop relies on the colour modes being consecutive integers from kColorGray4 to
  // kColor16Bit.
  for (int mode = kColorGray4; mode <= kColor16Bit; ++mode) {
    ui_.ClearEvents();
    const std::string name = "clip" + std::to_string(mode);
    ASSERT_EQ(Convert(*engine, clips_ / "exact_20fps.avi", name, Request(mode, 10)), 0);
    EXPECT_FALSE(engine->IsConverting());
    EXPECT_EQ(engine->GetState(), kStateFinished);
    EXPECT_FALSE(ui_.Busy());
    const std::vector<std::string> events = ui_.Events();
    ASSERT_GE(events.size(), 8u);
    // Convert opens the clip first, so events 0 and 1 are the "source" and "rates" lines; the
    // dialog comes next with the frame count as its maximum, and only then does the busy state
    // begin.
    EXPECT_EQ(events[2], "dialog " + std::to_string(test::kExactFrames));
    EXPECT_EQ(events[3], "busy");
    EXPECT_EQ(ui_.EventsStartingWith("position").back(), "position " + std::to_string(test::kExactFrames));
    // The size label is the file's byte count divided by 1024, plus one, the same rule as SizeText
    // (102400 bytes shows "101 kb").
    EXPECT_EQ(ui_.EventsStartingWith("size").back(), "size " + std::to_string(fs::file_size(folder_ / "out" / (name + ".pdb")) / 1024 + 1) + " kb");
    EXPECT_FALSE(ui_.EventsStartingWith("preview").empty());
    // The ending: saving, then one step that ends the dialog, shows the box
    // and ends the busy state.
    const std::vector<std::string> tail(events.end() - 7, events.end());
    // "stop off" shows that Stop is disabled once saving begins, before the dialog ends.
    EXPECT_EQ(tail, (std::vector<std::string>{"clear preview", "caption Saving Velmora Video", "stop off",
                                              "clear preview", "dialog end 1", kFinishedBox, "idle"}));
    // Equal steps mean a single posted call recorded both lines, so the window never shows an
    // ended dialog while still busy.
    EXPECT_EQ(ui_.StepOf("dialog end"), ui_.StepOf("idle"));
    test::PdbFile pdb;
    ASSERT_TRUE(test::ParsePdb(test::ReadFileBytes(folder_ / "out" / (name + ".pdb")), &pdb));
    EXPECT_EQ(pdb.type, kTypeNVid);
    EXPECT_EQ(pdb.creator, kCreatorView);
    EXPECT_EQ(pdb.records[0][header::kColorMode], mode);
    EXPECT_EQ(pdb.records.size(), 1u + test::kExactFrames / 2);  // 10 of 20 frames a second
  }
  EXPECT_TRUE(installs_.empty());
}

TEST_F(VideoEngineTest, OneFrameClipWithAutoInstallForAnUnknownUser) {
  auto engine = MakeEngine();
  // The callback returns this code, and the engine turns it into the unknown-user box checked
  // below.
  installResult_ = -553;
  VideoConversionRequest request = Request(kColor256, 15);
  request.autoInstall = true;
  request.user = "Nobody";
  ASSERT_EQ(Convert(*engine, clips_ / "mov_one_frame.mov", "one", request), 0);
  const std::string target = (folder_ / "out" / "one.pdb").string();
  // The install is asked for with the full path of the written database, not just its name.
  EXPECT_EQ(installs_, std::vector<std::string>{"Nobody " + target});
  const std::string installBox = "box error Auto Install Error: Failed to auto install " + target +
                                 " for Nobody.\nThe user name could not be found by the HotSync Manager.";
  // The install error comes before the finished box, and both are shown even though the conversion
  // itself succeeded.
  EXPECT_EQ(ui_.EventsStartingWith("box"), (std::vector<std::string>{installBox, kFinishedBox}));
  // One step: the dialog ends, then both boxes, then the busy state.
  EXPECT_GT(ui_.StepOf("dialog end"), 0);
  EXPECT_EQ(ui_.StepOf("box error Auto Install"), ui_.StepOf("dialog end"));
  EXPECT_EQ(ui_.StepOf("box info"), ui_.StepOf("dialog end"));
  EXPECT_EQ(ui_.StepOf("idle"), ui_.StepOf("dialog end"));
  EXPECT_EQ(ui_.EventsStartingWith("idle").size(), 1u);
  EXPECT_FALSE(engine->IsConverting());
  EXPECT_FALSE(ui_.Busy());
}

TEST_F(VideoEngineTest, MaxSizeEndsTheConversionAsFinished) {
  std::string probe;
  // When the Palm::PDB Perl module loads, the written files are also read back by that independent
  // parser.
  const bool perl = test::RunCommand("perl -MPalm::PDB -e 1 2>&1", &probe);
  struct Case {
    const char* maxSize;
    size_t frames;  // frame records in the file
  };
  // Noise frames take about 51 KB each: the second passes 100 kb, and the
  // third is written before the size limit ends the run.
  for (const Case& c : {Case{"  100", 3}, Case{"abc", 10}, Case{"-5", 10}, Case{"0", 10}}) {
    FakeReaders readers = MakeFakeReaders(10, 10, NoiseFrame);
    auto engine = MakeEngine(std::move(readers.registry));
    ui_.ClearEvents();
    ui_.maxSize = c.maxSize;
    // No file is ever written at this path; the fake readers serve the frames from the name alone.
    ASSERT_EQ(Convert(*engine, folder_ / "noise.avi", "noise", Request(kColor16Bit, 10)), 0) << c.maxSize;
    EXPECT_EQ(ui_.EventsStartingWith("box"), std::vector<std::string>{kFinishedBox}) << c.maxSize;
    const fs::path file = folder_ / "out" / "noise.pdb";
    test::PdbFile pdb;
    ASSERT_TRUE(test::ParsePdb(test::ReadFileBytes(file), &pdb));
    EXPECT_EQ(pdb.records.size(), 1 + c.frames) << c.maxSize;
    if (c.frames == 3) {
      // More than 102400 bytes proves the limit was passed before the run ended, not stopped short
      // of it.
      EXPECT_GT(fs::file_size(file), 102400u);
      EXPECT_EQ(ui_.EventsStartingWith("position").back(), "position 1");  // the crossing frame is not counted
    }
    if (perl) {
      std::string out;
      // The path is wrapped in single quotes so that the shell hands it to perl as one argument.
      ASSERT_TRUE(test::RunCommand("perl -MPalm::PDB -MPalm::Raw -e '$p = Palm::PDB->new; $p->Load($ARGV[0]); "
                                   "print join(\"|\", $p->{type}, $p->{creator}, scalar @{$p->{records}})' '" +
                                       file.string() + "'",
                                   &out));
      EXPECT_EQ(out, "NVid|View|" + std::to_string(1 + c.frames)) << c.maxSize;
    }
  }
}

TEST_F(VideoEngineTest, SizeLimitThenAReaderFailureIsAConversionError) {
  FakeReaders readers = MakeFakeReaders(10, 10, NoiseFrame);
  // Reading frame 2 fails, so the error arrives while the size limit is already ending the run;
  // the error wins, and no file is left.
  readers.avi->failReadAt = 2;  // right after the frame that passes the limit
  auto engine = MakeEngine(std::move(readers.registry));
  ui_.maxSize = "100";
  ASSERT_EQ(Convert(*engine, folder_ / "noise.avi", "failed", Request(kColor16Bit, 10)), 0);
  EXPECT_EQ(ui_.EventsStartingWith("box"), std::vector<std::string>{kErrorBox});
  EXPECT_EQ(engine->GetState(), kStateFailed);
  EXPECT_FALSE(fs::exists(folder_ / "out" / "failed.pdb"));
  EXPECT_FALSE(ui_.Busy());
}

// Stop pressed while the conversion is held; the answer decides.
class StopQuestionTest : public VideoEngineTest {
 protected:
  // Runs a conversion of 20 noise frames in which Stop is pressed as soon as
  // the bar moves, with the reader held at frame `holdAt` until the question
  // has been asked. The boxes shown.
  std::vector<std::string> ConvertAndPressStop(std::uint32_t holdAt, bool yes, const char* maxSize) {
    // A shared flag, so every copy of the frame-source lambda sees the same release, whichever
    // reader calls it and for however long the readers live.
    auto release = std::make_shared<std::atomic<bool>>(false);
    FakeReaders readers = MakeFakeReaders(10, 20, [holdAt, release](std::uint32_t index, std::vector<std::uint16_t>& frame) {
      while (index == holdAt && !*release) std::this_thread::yield();
      NoiseFrame(index, frame);
    });
    auto engine = MakeEngine(std::move(readers.registry));
    ui_.maxSize = maxSize;
    bool pressed = false;
    // This runs on the window thread after the first position reaches the dialog; the flag makes
    // sure Stop is pressed only once.
    ui_.onPosition = [&](std::int64_t) {
      if (pressed) return;
      pressed = true;
      EXPECT_EQ(engine->GetState(), kStateConverting);
      engine->OnStopButton();
    };
    ui_.answerYesNo = [&, release] {
      EXPECT_EQ(engine->GetState(), kStatePaused);
      // A second pause must be refused while the first one is still waiting for the answer.
      EXPECT_FALSE(engine->PauseConversion());  // already paused
      *release = true;
      // Let the thread reach its next report, where it waits for the answer.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return yes;
    };
    // StartConversion returns 0 because the conversion did start; how it ended shows only in the
    // boxes and the state.
    EXPECT_EQ(Convert(*engine, folder_ / "noise.avi", "stopped", Request(kColor16Bit, 10)), 0);
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(engine->IsConverting());
    EXPECT_FALSE(ui_.Busy());
    // The final state is kept for the individual tests, which check it against the box.
    state_ = engine->GetState();
    return ui_.EventsStartingWith("box");
  }
  int state_ = -1;
};

TEST_F(StopQuestionTest, NoGoesOnWhereItPaused) {
  EXPECT_EQ(ConvertAndPressStop(5, false, "7168"), std::vector<std::string>{kFinishedBox});
  // Exactly one question is asked, and after "No" the bar still reaches all 20 frames.
  EXPECT_EQ(ui_.EventsStartingWith("ask").size(), 1u);
  EXPECT_EQ(ui_.EventsStartingWith("position").back(), "position 20");
  EXPECT_EQ(state_, kStateFinished);
  test::PdbFile pdb;
  ASSERT_TRUE(test::ParsePdb(test::ReadFileBytes(folder_ / "out" / "stopped.pdb"), &pdb));
  // The header plus all 20 frames: answering no loses nothing.
  EXPECT_EQ(pdb.records.size(), 21u);
}

TEST_F(StopQuestionTest, YesStopsAndLeavesNoDatabase) {
  EXPECT_EQ(ConvertAndPressStop(5, true, "7168"), std::vector<std::string>{kStoppedBox});
  EXPECT_EQ(state_, kStateStopped);
  EXPECT_FALSE(fs::exists(folder_ / "out" / "stopped.pdb"));
  // The dialog ended on the answer, before the thread stopped.
  const auto events = ui_.Events();
  // The dialog is ended by the step that records the answer, not by the conversion thread's last
  // step.
  const auto end = std::find(events.begin(), events.end(), "dialog end 1");
  ASSERT_NE(end, events.end());
  EXPECT_EQ(*(end - 1), "answer yes");
}

TEST_F(VideoEngineTest, TheNextConversionIsNotEndedByTheStoppedOnesLastStep) {
  // The reader waits at frame 5 until Stop has been answered, so the stop
  // comes before the end; the dialog ends on the answer, which leaves the
  // stopped conversion's last step queued when the next one starts at once.
  auto release = std::make_shared<std::atomic<bool>>(false);
  FakeReaders readers = MakeFakeReaders(10, 20, [release](std::uint32_t index, std::vector<std::uint16_t>& frame) {
    while (index == 5 && !*release) std::this_thread::yield();
    NoiseFrame(index, frame);
  });
  auto engine = MakeEngine(std::move(readers.registry));
  // The extension is given with its dot here, and the open still succeeds.
  ASSERT_EQ(engine->OpenVideo((folder_ / "noise.avi").string(), "noise.avi", ".avi"), 0);
  fs::create_directories(folder_ / "out");
  engine->SetTarget((folder_ / "out").string(), "stopped.pdb", "stopped");
  ui_.answerYesNo = [release] {
    *release = true;
    return true;
  };
  bool pressed = false;
  ui_.onPosition = [&](std::int64_t) {
    if (!pressed) engine->OnStopButton();
    pressed = true;
  };
  // StartConversion runs the progress loop until the dialog ends, which here happens on the "Yes"
  // answer, so it returns with the stopped run's last step still queued.
  ASSERT_EQ(engine->StartConversion(Request(kColor16Bit, 10)), 0);
  ASSERT_TRUE(pressed);
  // Cleared so that the next conversion is not stopped as well.
  ui_.onPosition = nullptr;
  engine->SetTarget((folder_ / "out").string(), "next.pdb", "next");
  ASSERT_EQ(engine->StartConversion(Request(kColor16Bit, 10)), 0);
  // This runs the old run's leftover step and everything the new run queued; the boxes in order
  // show that the old step did not end the new dialog.
  ui_.RunPending();
  EXPECT_EQ(ui_.EventsStartingWith("box"), (std::vector<std::string>{kStoppedBox, kFinishedBox}));
  EXPECT_FALSE(fs::exists(folder_ / "out" / "stopped.pdb"));
  EXPECT_TRUE(fs::exists(folder_ / "out" / "next.pdb"));
  EXPECT_FALSE(ui_.Busy());
}

// The header plus 3 frames, the same count as the plain 100 kb limit, so pausing does not change
// where the limit ends the run.
TEST_F(StopQuestionTest, PausedOnTheFrameThatPassesTheLimit) {
  // Frame 1 passes 100 kb while the user is asked: the first update of the
  // bar comes after frame 0, and the reader waits at frame 1 for the question.
  EXPECT_EQ(ConvertAndPressStop(1, false, "100"), std::vector<std::string>{kFinishedBox});
  EXPECT_EQ(state_, kStateFinished);
  test::PdbFile pdb;
  ASSERT_TRUE(test::ParsePdb(test::ReadFileBytes(folder_ / "out" / "stopped.pdb"), &pdb));
  EXPECT_EQ(pdb.records.size(), 4u);
}

TEST_F(StopQuestionTest, YesOnTheFrameThatPassesTheLimitStopsOnce) {
  // The limit and the "Yes" answer both end the run, yet only one box, the stopped one, is shown.
  EXPECT_EQ(ConvertAndPressStop(1, true, "100"), std::vector<std::string>{kStoppedBox});
  EXPECT_EQ(state_, kStateStopped);
  EXPECT_FALSE(fs::exists(folder_ / "out" / "stopped.pdb"));
}

TEST_F(VideoEngineTest, PauseOnlyWhileConverting) {
  auto engine = MakeEngine();
  // SetState forces each state; outside converting, both pause and stop are refused and leave the
  // state unchanged.
  for (int state : {kStateSizeLimit, kStateFailed, kStateStopped, kStateFinished, kStateOpen}) {
    engine->SetState(state);
    EXPECT_FALSE(engine->PauseConversion()) << state;
    EXPECT_FALSE(engine->StopConversion()) << state;
    EXPECT_EQ(engine->GetState(), state);
  }
  engine->SetState(kStateConverting);
  EXPECT_TRUE(engine->PauseConversion());
  EXPECT_EQ(engine->GetState(), kStatePaused);
  // Resume works only from paused, so the second call, made while converting again, is refused.
  EXPECT_TRUE(engine->ResumeConversion());
  EXPECT_FALSE(engine->ResumeConversion());
  EXPECT_TRUE(engine->StopConversion());
  EXPECT_EQ(engine->GetState(), kStateStopRequested);

  // Once the conversion is saving, Stop asks nothing.
  ui_.ClearEvents();
  bool tried = false;
  // Runs on the window thread after a caption reaches the dialog; only the saving caption triggers
  // the checks.
  ui_.onCaption = [&](const std::string& caption) {
    if (caption != text::kSavingCaption) return;
    tried = true;
    EXPECT_FALSE(engine->PauseConversion());
    engine->OnStopButton();
  };
  ASSERT_EQ(Convert(*engine, clips_ / "exact_20fps.avi", "saving", Request(kColorGray4, 20)), 0);
  EXPECT_TRUE(tried);
  // No question was recorded, so pressing Stop during saving neither asks nor ends the run early.
  EXPECT_TRUE(ui_.EventsStartingWith("ask").empty());
  EXPECT_EQ(ui_.EventsStartingWith("box"), std::vector<std::string>{kFinishedBox});
}

TEST_F(VideoEngineTest, AnAbandonedConversionStopsWithoutABox) {
  FakeReaders readers = MakeFakeReaders(10, 40, NoiseFrame);
  auto engine = MakeEngine(std::move(readers.registry));
  bool abandoned = false;
  ui_.onPosition = [&](std::int64_t) {
    if (abandoned) return;
    abandoned = true;
    // Abandon is called on the window thread while the conversion is running, at the first
    // position update.
    engine->Abandon();
  };
  ASSERT_EQ(Convert(*engine, folder_ / "noise.avi", "abandoned", Request(kColorGray16, 10)), 0);
  EXPECT_TRUE(abandoned);
  EXPECT_TRUE(ui_.EventsStartingWith("box").empty());
  // The dialog is still ended exactly once, with code 1, even though no box follows.
  EXPECT_EQ(ui_.EventsStartingWith("dialog end"), std::vector<std::string>{"dialog end 1"});
  EXPECT_EQ(engine->GetState(), kStateStopped);
  EXPECT_FALSE(fs::exists(folder_ / "out" / "abandoned.pdb"));
  EXPECT_FALSE(ui_.Busy());
}

TEST_F(VideoEngineTest, AReopenOfARemovedFileStartsNothing) {
  auto engine = MakeEngine();
  const fs::path copy = folder_ / "copy.avi";
  fs::copy_file(clips_ / "exact_20fps.avi", copy);
  ASSERT_EQ(Convert(*engine, copy, "first", Request(kColorGray16, 20)), 0);
  ASSERT_EQ(engine->GetState(), kStateFinished);
  // A second save reopens the file.
  ui_.ClearEvents();
  // No OpenVideo call before this: the second save opens the source file again on its own.
  ASSERT_EQ(engine->StartConversion(Request(kColorGray4, 20)), 0);
  ui_.RunPending();
  EXPECT_EQ(ui_.EventsStartingWith("box"), std::vector<std::string>{kFinishedBox});
  fs::remove(copy);
  ui_.ClearEvents();
  // With the file gone, the reopen fails at once with the in-use reason, and no dialog or busy
  // state is recorded.
  EXPECT_EQ(engine->StartConversion(Request(kColorGray4, 20)), kVideoCannotOpen);
  ui_.RunPending();
  EXPECT_EQ(ui_.Events(), std::vector<std::string>{OpenError(text::kReasonInUse)});
  EXPECT_FALSE(engine->IsConverting());
}

TEST_F(VideoEngineTest, ProgressUpdatesAreCoalesced) {
  FakeReaders readers = MakeFakeReaders(15, 30, NoiseFrame);
  auto engine = MakeEngine(std::move(readers.registry));
  // The window thread looks at its queue only once every frame has been
  // reported (the encoder reads ahead of its reports).
  ui_.holdFirstCallWhile = [&engine] { return engine->GetState() != kStateFinished; };
  ASSERT_EQ(Convert(*engine, folder_ / "noise.avi", "lagged", Request(kColor16Bit, 15)), 0);
  // With the reports piled up, at most three positions and three previews are shown, yet the last
  // position still shows all 30 frames.
  EXPECT_LE(ui_.EventsStartingWith("position").size(), 3u);
  EXPECT_EQ(ui_.EventsStartingWith("position").back(), "position 30");
  EXPECT_LE(ui_.PreviewsShown(), 3);
  EXPECT_EQ(ui_.EventsStartingWith("box"), std::vector<std::string>{kFinishedBox});
}

TEST_F(VideoEngineTest, TestFileTakesExactExtensionsOfStartedReaders) {
  FakeReaders readers = MakeFakeReaders(15, 10, nullptr);
  // The mov reader fails to start, so its extension must be refused everywhere, and this must be
  // set before MakeEngine calls Init.
  readers.mov->initResult = kVideoFailed;
  auto engine = MakeEngine(std::move(readers.registry));
  ui_.ClearEvents();
  // The extension is matched without regard to case, so ".AVI" is accepted; with the first
  // argument true nothing is loaded.
  EXPECT_EQ(engine->TestFile(true, "/v/clip.AVI", "clip", ".AVI"), 0);
  // Prefixes, empty strings, other extensions and compound ones are refused, and so is ".mov",
  // whose reader did not start.
  for (const char* refused : {".av", ".mo", ".a", ".m", ".", "", ".bak", ".avi.bak", ".mov"}) {
    EXPECT_EQ(engine->TestFile(true, "/v/x", "x", refused), kVideoUnsupported) << refused;
    EXPECT_EQ(engine->TestFile(false, "/v/x", "x", refused), kVideoUnsupported) << refused;
  }
  EXPECT_TRUE(ui_.EventsStartingWith("load").empty());
  EXPECT_EQ(engine->TestFile(false, "/v/clip.AVI", "clip", ".AVI"), 0);
  // With false the file is loaded, and the recorded call shows the name and extension joined
  // again, with the extension passed without its dot.
  EXPECT_EQ(ui_.EventsStartingWith("load"), std::vector<std::string>{"load /v/clip.AVI clip.AVI AVI"});
  // A file of a reader whose support failed does not open either.
  EXPECT_EQ(engine->OpenVideo("/v/clip.mov", "clip.mov", "mov"), kVideoUnsupported);
}

TEST_F(VideoEngineTest, AFailingReaderWarnsOncePerUser) {
  FakeReaders readers = MakeFakeReaders(15, 10, nullptr);
  readers.mov->initResult = kVideoFailed;
  auto engine = MakeEngine(std::move(readers.registry));
  // The first engine shows the warning without an owner window, since no page exists yet during
  // Init.
  EXPECT_EQ(ui_.Events(), std::vector<std::string>{
                              "box warning ownerless Velmora Video Converter: Failed to initialize Fake movie "
                              "support.\nYou will not be able to convert mov video files."});
  // The stored value marks the warning as already shown for this settings file.
  EXPECT_EQ(settings_.ReadDword(kSettingVideoWarnings), 2u);
  ui_.ClearEvents();
  FakeReaders again = MakeFakeReaders(15, 10, nullptr);
  again.mov->initResult = kVideoFailed;
  auto second = MakeEngine(std::move(again.registry));
  // A second engine over the same settings stays silent and leaves the stored value as it was.
  EXPECT_TRUE(ui_.Events().empty());
  EXPECT_EQ(settings_.ReadDword(kSettingVideoWarnings), 2u);
}

// A disk that fills while the database is written: a child process whose
// files cannot grow past a limit (SIGXFSZ ignored, so writes fail instead).
TEST_F(VideoEngineTest, AFullDiskGivesSaveErrorAndKeepsTheOldFile) {
  auto engine = MakeEngine();
  ASSERT_EQ(Convert(*engine, clips_ / "exact_20fps.avi", "full", Request(kColor16Bit, 20)), 0);
  const fs::path target = folder_ / "out" / "full.pdb";
  const std::uintmax_t size = fs::file_size(target);
  // The real database is replaced by 100 bytes of filler so that any overwrite would be seen.
  const std::vector<std::uint8_t> old(100, 7);
  test::WriteFileBytes(target, old);
  // TMP is set before the fork so that the child inherits it and puts its spill file in the test
  // folder.
  testing::ScopedEnv tmp("TMP", folder_.path().c_str());
  // The limit is set in a child process, so it cannot affect the test process.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The spill file (the records alone) fits; the database does not.
    const rlimit limit{size - 1, size - 1};
    // Each exit code marks a different point of failure; _exit skips the exit handlers and stream
    // flushing inherited from the parent.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(100);
    RecordingVideoUi ui;
    CVideoEngine child(&ui, [](const std::string&, const std::string&) { return 0; });
    // The child's engine gets no settings store.
    child.Init(nullptr);
    if (child.OpenVideo((clips_ / "exact_20fps.avi").string(), "exact_20fps.avi", "avi") != 0) ::_exit(101);
    child.SetTarget((folder_ / "out").string(), "full.pdb", "full");
    VideoConversionRequest request = Request(kColor16Bit, 20);
    request.autoInstall = true;
    request.user = "Somebody";
    child.StartConversion(request);
    ui.RunPending();
    const auto boxes = ui.EventsStartingWith("box");
    const std::string saveError = std::string("box error ") + text::kSaveErrorTitle + ": " + text::kSaveErrorText;
    ::_exit(boxes == std::vector<std::string>{saveError} ? 0 : 102);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // 0 means the child saw exactly one box, the save error; the auto install it asked for therefore
  // left no second box.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::ReadFileBytes(target), old);
  // Only the old file remains in out: the failed save left no partial or temporary file beside it.
  EXPECT_EQ(testing::ListFolder(folder_ / "out"), std::set<std::string>{"full.pdb"});
}

}  // namespace
}  // namespace quon::video

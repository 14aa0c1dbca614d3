/*
 * Tests the image conversion job in CImageEngine using the fakes from JobTestSupport. ScriptedOps
 * stands in for the conversion and the file write, RecordingPage records what the user would see
 * and runs posted calls on the test thread, and RecordingInstaller records install requests. Each
 * test loads a source with Load and runs a save with Save, which pumps posted calls until the
 * engine is idle and returns the events seen. It then checks the event order, the target file and
 * what is left in the folder. Loading, resizing, extension checks and two text helpers are tested
 * as well.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "JobTestSupport.h"
#include "converter/convert/ImageEngine.h"
#include "converter/convert/engine/ImageJob.h"
#include "tests/support/KilledWrite.h"

namespace fs = std::filesystem;
using namespace quon::convert;
using namespace quon::convert::testing;

namespace {

class ImageJobTest : public ::testing::Test {
 protected:
  // RememberFileCreationMask runs before any engine exists, so every file written in the test is
  // made after it.
  void SetUp() override {
    quon::ImageEngine_initialize("test");
    quon::fs::RememberFileCreationMask();
    ops_ = std::make_shared<ScriptedOps>();
    // The fake conversion adds `takes` to now_, and the engine's clock lambda reads now_, so a
    // scripted duration is exactly what the engine measures; the clock starts at 1000 ms.
    ops_->clock = &now_;
    engine_ = std::make_unique<CImageEngine>(&page_, installer_.Call(), ops_,
                                             [this] { return std::chrono::milliseconds(now_.load()); });
    picture_ = dir_.path() / "photo.png";
    ASSERT_TRUE(MakeImage(picture_, "-size 320x240 gradient:red-blue"));
  }

  // Clears the events after loading, so a later check sees only what the save produced; every test
  // saves to out.pdb with the database name Photo.
  void Load(const fs::path& file) {
    ASSERT_EQ(engine_->LoadSource(file.string(), file.filename().string(), "png"), 0);
    engine_->SetTargetNames(dir_.path().string(), "out.pdb", "Photo");
    page_.events.clear();
  }

  // A non-zero StartConversion result is appended as "returned N", so a refused start shows up in
  // the same list; events are cleared after copying so back-to-back saves are checked separately.
  std::vector<std::string> Save(ConversionRequest request = {}) {
    const int started = engine_->StartConversion(request);
    EXPECT_TRUE(page_.RunUntilIdle(*engine_));
    if (started != 0) page_.events.push_back("returned " + std::to_string(started));
    auto events = page_.events;
    page_.events.clear();
    return events;
  }

  std::string Out() const { return (dir_.path() / "out.pdb").string(); }

  TempFolder dir_;
  RecordingPage page_;
  RecordingInstaller installer_;
  std::shared_ptr<ScriptedOps> ops_;
  std::atomic<int64_t> now_{1000};
  std::unique_ptr<CImageEngine> engine_;
  fs::path picture_;
};

// Two busy events, then the fake's progress steps 25, 50, 50, 75, 100 in order, the success box
// with the full target path, and idle; without autoInstall the installer is never called.
TEST_F(ImageJobTest, SuccessReportsInOrder) {
  Load(picture_);
  EXPECT_EQ(Save(), (std::vector<std::string>{
                        "busy", "busy", "progress 25", "progress 50", "progress 50", "progress 75",
                        "progress 100", "info Image Converted: Image converted and saved as " + Out() + ".",
                        "idle"}));
  EXPECT_EQ(ReadFile(Out()), "PDB!");
  EXPECT_TRUE(installer_.calls.empty());
}

// With autoInstall the installer returns -553; its error box is third from last, ahead of the
// success box and the final idle, and it was called once with "Ann <path>".
TEST_F(ImageJobTest, InstallErrorComesBeforeTheSuccessBox) {
  Load(picture_);
  installer_.code = -553;
  ConversionRequest request;
  request.autoInstall = true;
  request.user = "Ann";
  const auto events = Save(request);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[events.size() - 3],
            "error Auto Install Error: Failed to auto install " + Out() +
                " for Ann.\nThe user name could not be found by the HotSync Manager.");
  EXPECT_TRUE(events[events.size() - 2].starts_with("info Image Converted"));
  EXPECT_EQ(installer_.calls, std::vector<std::string>{"Ann " + Out()});
}

// The fake pushes now_ forward by `takes` during Convert; 5001 ms gives a beep just before the
// success box and 5000 ms does not, so the limit is strictly greater than 5000.
TEST_F(ImageJobTest, BeepsOnlyAfterMoreThanFiveSeconds) {
  Load(picture_);
  for (auto [ms, beeps] : {std::pair{5001, true}, std::pair{5000, false}}) {
    ops_->takes = std::chrono::milliseconds(ms);
    const auto events = Save();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 3] == "beep", beeps) << ms;
    EXPECT_TRUE(events[events.size() - 2].starts_with("info Image Converted")) << ms;
  }
}

// Every status gets its own box, statuses 2 and 3 share the unspecified-error text, and the old
// target content survives each failure.
TEST_F(ImageJobTest, FailuresShowTheirBoxAndLeaveTheTarget) {
  Load(picture_);
  std::ofstream(Out()) << "old database";
  struct Case {
    int status;
    std::string box;
  };
  const std::vector<Case> cases = {
      {1, "error Failed to Convert Image: Insufficient dynamic memory available to convert Image.\nConversion canceled."},
      {5, "error Failed to read Source Image: Failed to read the source image.\nThis image file appears to be damaged or have a bad format.\nConversion canceled."},
      {quon::kImageTooLarge, "error Image Too Large: Failed to read the source image.\nThis image is too large to convert: it may be at most 20000 pixels wide and high and hold at most 128 million pixels.\nConversion canceled."},
      {quon::kImageNoTemporarySpace, "error Failed to Convert Image: The temporary folder " + quon::ImageEngine_temporaryFolder() + " is full or cannot be written; the image needs room there.\nConversion canceled."},
      {2, "error Failed to Convert Image: An unspecified error occurred.\nConversion canceled."},
      {3, "error Failed to Convert Image: An unspecified error occurred.\nConversion canceled."},
  };
  for (const auto& c : cases) {
    ops_->convertStatus = c.status;
    const auto events = Save();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], c.box);
    EXPECT_EQ(events.back(), "idle");
    EXPECT_EQ(ReadFile(Out()), "old database");
  }
  // Only the target and the picture: no staging file left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}

// The program ends during a save: nothing is written or queued, the staged
// file goes and nobody is shown a box.
TEST_F(ImageJobTest, AbandonedConversionWritesNothing) {
  Load(picture_);
  std::ofstream(Out()) << "old database";
  // Abandon is called from the worker while Convert runs, so the engine is abandoned mid-save: no
  // error or info box, no install, target unchanged, no extra file.
  ops_->duringConvert = [this] { engine_->Abandon(); };
  ConversionRequest request;
  request.autoInstall = true;
  request.user = "Ann";
  const auto events = Save(request);
  for (const auto& e : events) EXPECT_FALSE(e.starts_with("error") || e.starts_with("info")) << e;
  EXPECT_EQ(ReadFile(Out()), "old database");
  EXPECT_TRUE(installer_.calls.empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}

// The staged output is made when the database is written, not when the
// conversion starts: a crash meanwhile leaves nothing beside the target, even
// where temporaries have names.
TEST_F(ImageJobTest, NoTemporaryWhileConvertingAndNoneAfterAKilledSave) {
  Load(picture_);
  {
    const quon::testing::ScopedNamedTemporaries named;
    std::set<std::string> during;
    // The listing is taken inside Convert, before anything is written, and must show only the
    // source: no out.pdb and no staging file.
    ops_->duringConvert = [&] { during = quon::testing::ListFolder(dir_.path()); };
    Save();
    // Cleared so that later saves do not overwrite `during`.
    ops_->duringConvert = nullptr;
    EXPECT_EQ(during, (std::set<std::string>{"photo.png"}));
  }
  // The save run through the helper must still end with the success box; afterwards only out.pdb
  // and photo.png remain and the target holds the fake's bytes.
  quon::testing::ExpectKilledWritesLeaveNothing(dir_.path(), [this] {
    const auto events = Save();
    ASSERT_GE(events.size(), 2u);
    EXPECT_TRUE(events[events.size() - 2].starts_with("info Image Converted")) << events[events.size() - 2];
  });
  EXPECT_EQ(quon::testing::ListFolder(dir_.path()), (std::set<std::string>{"out.pdb", "photo.png"}));
  EXPECT_EQ(ReadFile(Out()), "PDB!");
}

TEST_F(ImageJobTest, WriteFailureIsReportedAndNothingIsQueued) {
  Load(picture_);
  std::ofstream(Out()) << "old database";
  // WriteAll now fails before writing anything: the write-error box appears, autoInstall is
  // skipped, and the old target and folder stay as they were.
  ops_->failWrite = true;
  ConversionRequest request;
  request.autoInstall = true;
  request.user = "Ann";
  const auto events = Save(request);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2],
            "error Failed to Write Velmora Image: Failed to write the Velmora Image to " + Out() +
                ".\nVolume may be full or file may already be in use.\nConversion canceled.");
  EXPECT_TRUE(installer_.calls.empty());
  EXPECT_EQ(ReadFile(Out()), "old database");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 2);
}

TEST_F(ImageJobTest, UnwritableFolderStopsBeforeAnyThread) {
  Load(picture_);
  std::ofstream(dir_.path() / "plainfile") << "x";
  // The target folder is a plain file, so StartConversion fails synchronously with 8. No worker
  // runs, and busy, error and idle are recorded without any pumping.
  engine_->SetTargetNames((dir_.path() / "plainfile").string(), "out.pdb", "Photo");
  EXPECT_EQ(engine_->StartConversion({}), 8);
  EXPECT_FALSE(engine_->IsRunning());
  ASSERT_EQ(page_.events.size(), 3u);
  EXPECT_EQ(page_.events[0], "busy");
  EXPECT_TRUE(page_.events[1].starts_with("error Failed to Write Velmora Image"));
  EXPECT_EQ(page_.events[2], "idle");
}

TEST_F(ImageJobTest, ExistingModeIsKept) {
  Load(picture_);
  std::ofstream(Out()) << "old";
  ::chmod(Out().c_str(), 0640);
  Save();
  // The replaced file keeps its 0640 permission bits rather than taking new-file defaults.
  struct stat info {};
  ASSERT_EQ(::stat(Out().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadFile(Out()), "PDB!");
}

TEST_F(ImageJobTest, SecondSaveWhileRunningIsRefused) {
  Load(picture_);
  // While the first save runs, a second StartConversion and a LoadSource both return
  // kConversionRunning, and only one success box is ever shown.
  EXPECT_EQ(engine_->StartConversion({}), 0);
  EXPECT_EQ(engine_->StartConversion({}), kConversionRunning);
  EXPECT_EQ(engine_->LoadSource(picture_.string(), "photo.png", "png"), kConversionRunning);
  EXPECT_TRUE(page_.RunUntilIdle(*engine_));
  int successes = 0;
  for (const auto& e : page_.events) successes += e.starts_with("info Image Converted");
  EXPECT_EQ(successes, 1);
}

TEST_F(ImageJobTest, LoadFailureKeepsThePreviousImage) {
  Load(picture_);
  std::ofstream(dir_.path() / "bad.png") << "not a picture";
  // The failed load shows the read error only; the width and path still belong to the 320x240
  // picture.
  EXPECT_NE(engine_->LoadSource((dir_.path() / "bad.png").string(), "bad.png", "png"), 0);
  EXPECT_EQ(page_.events, std::vector<std::string>{
                              "error Failed to read Source Image: Failed to read the source image.\n"
                              "This image file appears to be damaged or have a bad format.\n"
                              "Conversion canceled."});
  EXPECT_EQ(engine_->SourceWidth(), 320);
  EXPECT_EQ(engine_->SourcePath(), picture_.string());
}

TEST_F(ImageJobTest, ResizeKeepsOrDropsTheResizedImage) {
  Load(picture_);
  // A target smaller than the source makes a resized image and reports scaling, scaled, the new
  // size and a refresh; repeating the same target keeps the same object, and the source size drops
  // it.
  engine_->SetTargetSize(80, 60);
  ASSERT_TRUE(engine_->HasResizedImage());
  EXPECT_EQ(page_.events, (std::vector<std::string>{"scaling", "scaled", "size 80x60", "refresh"}));
  quon::CImageWrapper* resized = engine_->CurrentImage();
  uint16_t w = 0, h = 0;
  resized->GetSize(w, h);
  EXPECT_GE(w, 80);  // the canvas may be padded by a preview, never smaller
  engine_->SetTargetSize(80, 60);
  EXPECT_EQ(engine_->CurrentImage(), resized);
  engine_->SetTargetSize(320, 240);
  EXPECT_FALSE(engine_->HasResizedImage());

  // A new image whose size is the old target: no resized image.
  engine_->SetTargetSize(80, 60);
  const fs::path small = dir_.path() / "small.png";
  ASSERT_TRUE(MakeImage(small, "-size 80x60 xc:green"));
  // The 80x60 target is still set when an 80x60 source loads, so the target equals the source and
  // no resized image is made.
  ASSERT_EQ(engine_->LoadSource(small.string(), "small.png", "png"), 0);
  EXPECT_FALSE(engine_->HasResizedImage());
  EXPECT_EQ(engine_->TargetWidth(), 80);
  EXPECT_EQ(engine_->SourceWidth(), 80);
}

TEST_F(ImageJobTest, TestFileGoesByTheExtensionList) {
  struct Case {
    std::string ext;
    int result;
  };
  // Only the extension decides, case-insensitively: .JPEG, an empty extension, .jp, .ti and .tiff
  // give 0, while .txt, .pdf and .htm give 5; with true nothing reaches the page.
  for (const auto& c : std::vector<Case>{{".JPEG", 0}, {".txt", 5}, {"", 0}, {".jp", 0}, {".ti", 0},
                                         {".tiff", 0}, {".pdf", 5}, {".htm", 5}}) {
    EXPECT_EQ(engine_->TestFile(true, "/x/PHOTO" + c.ext, "PHOTO", c.ext), c.result) << c.ext;
  }
  EXPECT_TRUE(page_.events.empty());
  // With false the accepted file is passed on to the page as a load.
  EXPECT_EQ(engine_->TestFile(false, "/x/a.png", "a", ".png"), 0);
  EXPECT_EQ(page_.events, std::vector<std::string>{"load /x/a.png"});
}

TEST(ImageJobHelpers, SerialAndInstallTexts) {
  // ParseSerial reads leading digits only: "12ab" gives 12, no leading digit gives 0, and anything
  // past 4294967295 stays at that maximum.
  EXPECT_EQ(ParseSerial("12ab"), 12u);
  EXPECT_EQ(ParseSerial(""), 0u);
  EXPECT_EQ(ParseSerial("x1"), 0u);
  EXPECT_EQ(ParseSerial("4294967295"), 4294967295u);
  EXPECT_EQ(ParseSerial("99999999999"), 4294967295u);
  EXPECT_EQ(AutoInstallErrorText("/t/a.pdb", "Ann", -1),
            "Failed to auto install /t/a.pdb for Ann.\nUnknown HotSync Manager error.");
}

}  // namespace

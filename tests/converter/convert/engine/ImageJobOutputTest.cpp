// The real image engine behind the job: what lands on disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "JobTestSupport.h"
#include "converter/convert/ImageEngine.h"
#include "converter/convert/engine/ImageJob.h"

namespace fs = std::filesystem;
using namespace quon::convert;
using namespace quon::convert::testing;

namespace {

// Runs the command through the shell and collects its standard output in 4096-byte reads until
// fread returns 0; the exit status is ignored, and the result is empty when the pipe cannot be
// opened.
std::string Run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// type, creator, name bytes and the last record in hex, read by Palm::PDB.
std::string DescribeWithPalmPdb(const fs::path& file) {
  // Standard error is discarded, so a file the Perl module cannot load gives empty or partial
  // output and the comparison fails.
  return Run(
      "perl -MPalm::PDB -MPalm::Raw -e '$p = Palm::PDB->new; $p->Load($ARGV[0]); "
      "print \"$p->{type} $p->{creator} \", unpack(\"H*\", $p->{name}), \" \", "
      "unpack(\"H*\", $p->{records}[-1]{data}), \"\\n\"' '" + file.string() + "' 2>/dev/null");
}

class ImageJobOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quon::ImageEngine_initialize("test");
    ops_->convertStatus = -1;  // the real engine
    picture_ = dir_.path() / "photo.png";
    // A 200x170 gradient with a circle is written and loaded as the source before each test.
    ASSERT_TRUE(MakeImage(picture_, "-size 200x170 gradient:red-blue -fill yellow -draw 'circle 100,85 100,40'"));
    ASSERT_EQ(engine_.LoadSource(picture_.string(), "photo.png", "png"), 0);
  }
  // Sets the folder, file name and database name, starts the save and pumps posted calls until
  // idle; the checks are non-fatal so the caller can go on, and the path of the written file is
  // returned.
  fs::path SaveAs(const std::string& file, const std::string& name, ConversionRequest request) {
    engine_.SetTargetNames(dir_.path().string(), file, name);
    EXPECT_EQ(engine_.StartConversion(request), 0);
    EXPECT_TRUE(page_.RunUntilIdle(engine_));
    return dir_.path() / file;
  }

  TempFolder dir_;
  RecordingPage page_;
  RecordingInstaller installer_;
  std::shared_ptr<ScriptedOps> ops_ = std::make_shared<ScriptedOps>();
  CImageEngine engine_{&page_, installer_.Call(), ops_};
  fs::path picture_;
};

TEST_F(ImageJobOutputTest, PalmPdbReadsNameAndNote) {
  ConversionRequest request;
  request.mode = 3;
  request.note = "Hi";
  // Mode 3 with the note "Hi": the expected line holds the type, the creator, the name bytes and
  // the last record.
  auto file = SaveAs("cafe.pdb", "Café", request);
  EXPECT_EQ(DescribeWithPalmPdb(file), std::string("vIMG View 436166e9 ") + "486900\n");
  request.note = "€→";
  // With a non-ASCII note, only the ending of the last record's bytes is checked.
  file = SaveAs("cafe2.pdb", "Café", request);
  const std::string described = DescribeWithPalmPdb(file);
  EXPECT_TRUE(described.ends_with(" 803f00\n")) << described;
}

TEST_F(ImageJobOutputTest, SavingInOneModeDoesNotChangeTheLoadedImage) {
  auto preview = [this] {
    quon::BitmapInfoHeader header;
    quon::PreviewBuffer pixels;
    // The same arguments are used each time, so the two pixel buffers are comparable.
    EXPECT_EQ(quon::ImageEngine_makePreview(engine_.CurrentImage(), 0, 0, 160, 160, 5, &header, &pixels), 0);
    return pixels;
  };
  const auto before = preview();
  ConversionRequest bw;
  bw.mode = 0;
  SaveAs("bw.pdb", "Photo", bw);
  EXPECT_EQ(preview(), before);
  ConversionRequest colour;
  colour.mode = 5;
  const auto afterBw = SaveAs("colour.pdb", "Photo", colour);

  // The same save from a freshly loaded image.
  RecordingPage freshPage;
  // A second engine, with no installer, loads the same picture and makes the colour save without
  // an earlier black-and-white save.
  CImageEngine fresh(&freshPage, nullptr, ops_);
  ASSERT_EQ(fresh.LoadSource(picture_.string(), "photo.png", "png"), 0);
  fresh.SetTargetNames(dir_.path().string(), "fresh.pdb", "Photo");
  ASSERT_EQ(fresh.StartConversion(colour), 0);
  ASSERT_TRUE(freshPage.RunUntilIdle(fresh));
  const std::string a = ReadFile(afterBw), b = ReadFile(dir_.path() / "fresh.pdb");
  ASSERT_GT(a.size(), 78u);
  // Creation and modification dates (offsets 36..43) may differ by a second.
  EXPECT_EQ(a.substr(0, 36), b.substr(0, 36));
  // Apart from the date bytes, both files must be identical, so the earlier mode-0 save left
  // nothing behind in the loaded image.
  EXPECT_EQ(a.substr(44), b.substr(44));
}

}  // namespace

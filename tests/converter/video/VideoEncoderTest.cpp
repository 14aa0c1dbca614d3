// The video encoder driven by a fake reader; its databases are played back
// through the test-side viewer model and decoded with liblzo2.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ClipFiles.h"
#include "FakeVideoReader.h"
#include "VideoPlayback.h"
#include "converter/video/VideoEncoder.h"
#include "converter/video/VideoFormat.h"
#include "platform/threads/WorkerPool.h"

namespace quon::video {
namespace {
using test::FakeVideoReader;
using test::PlayedVideo;
using test::RecordingObserver;

// Frames of flat colour that changes every `period` frames.
FakeVideoReader::FrameSource Flat(int period = 1) {
  // Integer division by period makes runs of period frames share one colour: with Flat(7), frames
  // 0 to 6 get one value and frames 7 to 13 the next. The mask keeps every value within 15 bits.
  return [period](std::uint32_t i, std::vector<std::uint16_t>& f) {
    test::FillFrame(f, std::uint16_t(((i / period) * 0x0C63) & 0x7FFF));
  };
}

// A bright square moving over a dark background: a few blocks change.
FakeVideoReader::FrameSource Moving() {
  return [](std::uint32_t i, std::vector<std::uint16_t>& f) {
    test::FillFrame(f, 0x0842);
    // The left edge stays within 96 to 235 and the top within 64 to 203. The 20-pixel square
    // therefore needs a source at least 255 pixels wide and 223 tall.
    const int left = 96 + int(i * 5) % 140, top = 64 + int(i * 3) % 140;
    for (int y = top; y < top + 20; ++y)
      for (int x = left; x < left + 20; ++x) f[size_t(y) * kSourceWidth + x] = std::uint16_t(0x7FFF - i * 33);
  };
}

FakeVideoReader::FrameSource Noise() {
  return [](std::uint32_t i, std::vector<std::uint16_t>& f) {
    // The seed comes from the frame index alone, so a given frame gets the same pixels whichever
    // thread asks for it and in whatever order, which the pipeline comparison relies on.
    std::mt19937 random{i * 7919u + 1};
    f.resize(kSourcePixels);
    for (auto& p : f) p = std::uint16_t(random() & 0x7FFF);
  };
}

// Every case runs frame by frame on one thread and as the pipeline on four:
// the same records, reports and frames shown either way.
unsigned g_workers = 1;

class VideoEncoder : public ::testing::TestWithParam<unsigned> {
 protected:
  // Each parameterised case sets the worker count before any Harness is built, because the Harness
  // constructor reads it.
  void SetUp() override { g_workers = GetParam(); }
};

// Members are built in declaration order, reader then encoder then observer, so each receives a
// pointer to an object already constructed. Reordering the declarations would pass pointers to
// unbuilt members.
struct Harness {
  explicit Harness(float rate, std::uint32_t count, FakeVideoReader::FrameSource source)
      : reader(rate, count, std::move(source)), encoder(&reader), observer(&encoder) {
    encoder.SetWorkerCount(g_workers);
  }
  int Go() { return encoder.Run(&observer); }
  // Counts how many times the observer was sent a given status code during Go.
  int Count(int code) const { return int(std::count(observer.codes.begin(), observer.codes.end(), code)); }
  FakeVideoReader reader;
  CVideoEncoder encoder;
  RecordingObserver observer;
};

TEST_P(VideoEncoder, SameRateWritesEveryFrameAndCountsThemAll) {
  struct Case { float rate; std::uint32_t n; };
  for (const Case c : {Case{30.0f, 31}, Case{29.97f, 247}}) {
    Harness run(c.rate, c.n, Flat(7));
    ASSERT_EQ(run.encoder.Open("clip"), 0);
    ASSERT_EQ(run.encoder.SetFrameRate(c.rate), 0);
    ASSERT_EQ(run.Go(), 0);
    PlayedVideo played;
    ASSERT_TRUE(PlayAndCheck(run.encoder, run.observer, kColor256, &played));
    EXPECT_EQ(played.frameRecords, int(c.n)) << c.rate;
    EXPECT_EQ(test::HeaderFrameCount(played.header), c.n) << c.rate;
    // 1000 / 30 and 1000 / 29.97 both truncate to 33 ms.
    EXPECT_EQ(test::HeaderDuration(played.header), std::uint16_t(1000.0f / c.rate));
    // With equal source and output rates the reader never has to skip a frame.
    EXPECT_EQ(run.reader.skips, 0);
  }
}

TEST_P(VideoEncoder, FrameRateGateAndPlannedCount) {
  struct Case {
    float source, output;
    std::uint32_t n;
    std::uint32_t plannedCount;
    std::uint16_t duration;
    std::vector<std::uint32_t> firstReads;
    int frameRecords;
  };
  // In the first case, 20 to 10 fps, frames 0, 2, ..., 100 are read, giving 51 frame records
  // against a planned count of 50. In the second, 20 to 15 fps, every fourth frame from frame 1 is
  // skipped, and 1000 / 15 truncates to 66 ms.
  const Case cases[] = {
      {20, 10, 101, 50, 100, {0, 2, 4, 6, 8}, 51},
      {20, 15, 40, 30, 66, {0, 2, 3, 4, 6, 7, 8, 10}, 30},
      {30, 10, 30, 9, 100, {0, 3, 6, 9}, 10},
  };
  for (const Case& c : cases) {
    Harness run(c.source, c.n, Flat(3));
    ASSERT_EQ(run.encoder.Open("clip"), 0);
    ASSERT_EQ(run.encoder.SetFrameRate(c.output), 0);
    ASSERT_EQ(run.Go(), 0);
    // Only the first reads are compared, so the reader must have read at least that many frames.
    const std::vector<std::uint32_t> reads(run.reader.readIndices.begin(),
                                      run.reader.readIndices.begin() + long(c.firstReads.size()));
    EXPECT_EQ(reads, c.firstReads) << c.source << "->" << c.output;
    PlayedVideo played;
    ASSERT_TRUE(PlayAndCheck(run.encoder, run.observer, kColor256, &played));
    EXPECT_EQ(test::HeaderFrameCount(played.header), c.plannedCount) << c.source << "->" << c.output;
    EXPECT_EQ(test::HeaderDuration(played.header), c.duration);
    EXPECT_EQ(played.frameRecords, c.frameRecords);
    // Every source frame is one status-3 step, skipped or not.
    EXPECT_EQ(run.Count(kStatusFrameStep), int(c.n));
    // Every source frame is either read or skipped, never both and never neither.
    EXPECT_EQ(run.reader.reads + run.reader.skips, int(c.n));
    EXPECT_EQ(run.Count(kStatusFinished), 1);
  }
}

TEST_P(VideoEncoder, RefreshSchedule) {
  // No refresh: skip rate 0 is refused and nothing is ever refreshed.
  {
    Harness run(10, 60, Moving());
    ASSERT_EQ(run.encoder.Open("clip"), 0);
    EXPECT_EQ(run.encoder.SetSkipRate(0), kVideoBadArgument);
    // Small positive rates are refused as well, and neither refused call turns refresh on.
    EXPECT_EQ(run.encoder.SetSkipRate(0.0009f), kVideoBadArgument);
    ASSERT_EQ(run.Go(), 0);
    PlayedVideo played;
    ASSERT_TRUE(PlayAndCheck(run.encoder, run.observer, kColor256, &played));
    // Header byte 21 is 0 without a skip rate and 1 with one, as the next case checks.
    EXPECT_EQ(played.header[21], 0);
    EXPECT_EQ(played.refreshRecords, 0);
  }
  // One refresh every two seconds at 100 ms a frame: after frames 20, 40.
  {
    Harness run(10, 60, Moving());
    ASSERT_EQ(run.encoder.Open("clip"), 0);
    ASSERT_EQ(run.encoder.SetSkipRate(0.5f), 0);
    ASSERT_EQ(run.Go(), 0);
    PlayedVideo played;
    ASSERT_TRUE(PlayAndCheck(run.encoder, run.observer, kColor256, &played));
    EXPECT_EQ(played.header[21], 1);
    EXPECT_EQ(played.refreshAfterFrame, (std::vector<int>{20, 40}));
  }
  // After a palette pass the next refresh time starts at 0: frame 1 too.
  {
    Harness run(10, 60, Moving());
    ASSERT_EQ(run.encoder.Open("clip"), 0);
    ASSERT_EQ(run.encoder.SetSkipRate(0.5f), 0);
    ASSERT_EQ(run.encoder.SetAdaptivePalette(true), 0);
    ASSERT_EQ(run.Go(), 0);
    PlayedVideo played;
    ASSERT_TRUE(PlayAndCheck(run.encoder, run.observer, kColor256, &played));
    // Byte 12 differs from the 2 written when no palette is built; see
    // PalettePassAbandonedEncodesWithoutPalette.
    EXPECT_EQ(played.header[12], 253);
    EXPECT_EQ(played.refreshAfterFrame, (std::vector<int>{1, 20, 40}));
    // The palette pass reports once for each source frame, then rewinds the reader once for the
    // encoding pass.
    EXPECT_EQ(run.reader.rewinds, 1);
    EXPECT_EQ(run.Count(kStatusPaletteFrame), 60);
    EXPECT_EQ(run.Count(kStatusPaletteBuilt), 1);
  }
}

TEST_P(VideoEncoder, EveryModeAndBlockSizePlaysBack) {
  // Modes 1 to 4 are the whole accepted range; SettersAndTheirRefusals checks that 0 and 5 are
  // refused.
  for (int mode = 1; mode <= 4; ++mode) {
    for (bool refresh : {false, true}) {
      Harness run(15, 40, Moving());
      ASSERT_EQ(run.encoder.Open("clip"), 0);
      ASSERT_EQ(run.encoder.SetColorMode(mode), 0);
      if (refresh) {
        ASSERT_EQ(run.encoder.SetSkipRate(2.0f), 0);
      }
      ASSERT_EQ(run.Go(), 0);
      PlayedVideo played;
      ASSERT_TRUE(PlayAndCheck(run.encoder, run.observer, mode, &played)) << "mode " << mode;
      EXPECT_EQ(played.frameRecords, 40);
      EXPECT_EQ(played.blockSizes[0], 32);
      EXPECT_EQ(played.blockSizes[1], 16);
      // Refresh records appear only when a skip rate was set.
      EXPECT_EQ(played.refreshRecords > 0, refresh);
    }
  }
}

TEST_P(VideoEncoder, NoiseInSixteenBitColourStaysInsideTheRecordBuffer) {
  Harness run(10, 12, Noise());
  ASSERT_EQ(run.encoder.Open("clip"), 0);
  ASSERT_EQ(run.encoder.SetColorMode(kColor16Bit), 0);
  ASSERT_EQ(run.encoder.SetSkipRate(5.0f), 0);
  ASSERT_EQ(run.Go(), 0);
  PlayedVideo played;
  ASSERT_TRUE(PlayAndCheck(run.encoder, run.observer, kColor16Bit, &played));
  // Noise defeats the compressor: every payload is longer than the block
  // data it holds, and stays within the record buffer and 16 bits.
  EXPECT_GT(played.largestPayload, 51200u);
  EXPECT_LE(played.largestPayload, 65535u);
}

TEST_P(VideoEncoder, SettersAndTheirRefusals) {
  Harness run(15, 10, Flat());
  ASSERT_EQ(run.encoder.Open("clip"), 0);
  EXPECT_EQ(run.encoder.SetColorMode(5), kVideoBadArgument);
  EXPECT_EQ(run.encoder.SetColorMode(0), kVideoBadArgument);
  // A frame time above 65,535 ms does not fit the 16-bit millisecond field, so it is refused while
  // 62,500 is accepted. A rate of 0 is accepted but leaves the earlier rate in place.
  EXPECT_EQ(run.encoder.SetFrameRate(0.01f), kVideoBadArgument);  // 100,000 ms
  EXPECT_EQ(run.encoder.SetFrameRate(0.016f), 0);                 // 62,500 ms
  EXPECT_EQ(run.encoder.SetFrameRate(0), 0);                      // keeps 62,500 ms
  EXPECT_EQ(run.encoder.SetDatabaseName(nullptr), kVideoBadArgument);
  EXPECT_EQ(run.encoder.SetDatabaseName("Ünïcode clip"), 0);
  ASSERT_EQ(run.encoder.SetFrameRate(15), 0);

  // From the observer while frames are being written: 6, nothing changes.
  std::vector<int> answers;
  // Returning the code unchanged lets the run go on. The setters are called during the first frame
  // step, while the encoder is running.
  run.observer.answerWith = [&](int code, int nth) {
    if (code == kStatusFrameStep && nth == 1) {
      answers.push_back(run.encoder.SetColorMode(1));
      answers.push_back(run.encoder.SetColorMode(9));  // 6 before 2
      answers.push_back(run.encoder.SetFrameRate(5));
      answers.push_back(run.encoder.SetSkipRate(1));
      answers.push_back(run.encoder.SetPreview(true));
      answers.push_back(run.encoder.SetAdaptivePalette(true));
      answers.push_back(run.encoder.SetPlaybackMode(0));
    }
    return code;
  };
  ASSERT_EQ(run.Go(), 0);
  // All seven calls are refused, and the later checks show nothing changed: there are ten frame
  // records, and header byte 20 is still 1 despite SetPlaybackMode(0).
  EXPECT_EQ(answers, std::vector<int>(7, kVideoCannotOpen));
  PlayedVideo played;
  ASSERT_TRUE(PlayAndCheck(run.encoder, run.observer, kColor256, &played));
  EXPECT_EQ(played.frameRecords, 10);
  EXPECT_EQ(played.header[20], 1);
  EXPECT_EQ(played.pdb.name, "\xDCn\xEF" "code clip");  // Windows-1252
}

TEST_P(VideoEncoder, HeaderFields) {
  Harness run(20, 21, Flat());
  ASSERT_EQ(run.encoder.Open("clip"), 0);
  ASSERT_EQ(run.encoder.SetColorMode(kColorGray16), 0);
  ASSERT_EQ(run.encoder.SetPlaybackMode(0), 0);
  ASSERT_EQ(run.encoder.SetFrameRate(8), 0);
  ASSERT_EQ(run.encoder.SetSkipRate(1), 0);
  ASSERT_EQ(run.Go(), 0);
  PlayedVideo played;
  ASSERT_TRUE(PlayAndCheck(run.encoder, run.observer, kColorGray16, &played));
  // Byte 19 is 125, the 1000 ms / 8 fps frame time. Byte 20 is the playback mode 0 set above. Byte
  // 21 is 1 because a skip rate is set.
  const std::vector<std::uint8_t> expected = {0,   'Q', 'u', 'o', 'n', ' ', 'V', 'i', 'd', 'e', 'o',
                                         0,   2,   2,   0,   0,   0,   8,   0,   125, 0,   1};
  EXPECT_EQ(played.header, expected);
  // Without a SetDatabaseName call the database gets this default name.
  EXPECT_EQ(played.pdb.name, "QuonViewer Video");
}

TEST_P(VideoEncoder, PreviewFrame) {
  Harness run(15, 3, Moving());
  BitmapInfoHeader header;
  std::unique_ptr<std::uint8_t[]> bits;
  ASSERT_EQ(run.encoder.Open("clip"), 0);
  // With no frame yet, the call answers kVideoNoMoreFrames ahead of the kVideoFailed that preview
  // off gives once frames exist.
  EXPECT_EQ(run.encoder.GetPreviewFrame(&header, bits), kVideoNoMoreFrames);  // before frame 0
  ASSERT_EQ(run.encoder.SetPreview(true), 0);
  ASSERT_EQ(run.encoder.SetColorMode(kColor16Bit), 0);
  std::vector<int> results;
  run.observer.answerWith = [&](int code, int nth) {
    // By the second frame step a frame exists. The first call fills h and b; the next two must be
    // refused with kVideoBadArgument, the last one for its null header.
    if (code == kStatusFrameStep && nth == 2) {
      BitmapInfoHeader h;
      std::unique_ptr<std::uint8_t[]> b;
      results.push_back(run.encoder.GetPreviewFrame(&h, b));
      results.push_back(run.encoder.GetPreviewFrame(&h, b));  // bits already set
      results.push_back(run.encoder.GetPreviewFrame(nullptr, bits));
      EXPECT_EQ(h.biSize, 40u);
      EXPECT_EQ(h.biWidth, 160);
      EXPECT_EQ(h.biHeight, 160);
      EXPECT_EQ(h.biPlanes, 1);
      EXPECT_EQ(h.biBitCount, 16);
      EXPECT_EQ(h.biCompression | h.biSizeImage | h.biClrUsed | h.biClrImportant, 0u);
      // Bottom-up rows: the bitmap's first row is the frame's last.
      const auto current = run.encoder.CurrentFrame();
      for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x) {
          // Each bitmap row is 320 bytes, 160 two-byte pixels, and each pixel is assembled low
          // byte first.
          const std::uint16_t pixel = std::uint16_t(b[size_t(159 - y) * 320 + 2 * x] | b[size_t(159 - y) * 320 + 2 * x + 1] << 8);
          if (pixel != current[size_t(y) * 160 + x]) {
            ADD_FAILURE() << "preview pixel " << x << "," << y;
            // Returning on the first mismatch keeps one bad preview from reporting up to 25,600
            // failures.
            return code;
          }
        }
    }
    return code;
  };
  ASSERT_EQ(run.Go(), 0);
  EXPECT_EQ(results, (std::vector<int>{0, kVideoBadArgument, kVideoBadArgument}));

  Harness off(15, 3, Flat());
  ASSERT_EQ(off.encoder.Open("clip"), 0);
  int offResult = -1;
  off.observer.answerWith = [&](int code, int) {
    // Preview was never switched on here, so the call is refused with kVideoFailed even while
    // frames are being written.
    if (code == kStatusFrameStep) offResult = off.encoder.GetPreviewFrame(&header, bits);
    return code;
  };
  ASSERT_EQ(off.Go(), 0);
  EXPECT_EQ(offResult, kVideoFailed);
}

TEST_P(VideoEncoder, ObserverEndsTheRunAndKeepsTheRecords) {
  for (int stopAt : {1, 4}) {
    Harness run(15, 20, Moving());
    ASSERT_EQ(run.encoder.Open("clip"), 0);
    run.observer.answerWith = [stopAt](int code, int nth) {
      // Answering kStatusStopped to the nth frame step ends the run after that frame. Run still
      // returns 0, and no finished status is sent.
      return code == kStatusFrameStep && nth == stopAt ? kStatusStopped : code;
    };
    EXPECT_EQ(run.Go(), 0);
    EXPECT_EQ(run.Count(kStatusFinished), 0);
    EXPECT_EQ(run.Count(kStatusFrameStep), stopAt);
    PlayedVideo played;
    ASSERT_TRUE(PlayAndCheck(run.encoder, run.observer, kColor256, &played));
    EXPECT_EQ(played.frameRecords, stopAt);
    EXPECT_EQ(test::HeaderFrameCount(played.header), 20u);  // planned, not written
  }
  // An answer other than 0 to the start ends the run before any frame.
  Harness run(15, 5, Flat());
  ASSERT_EQ(run.encoder.Open("clip"), 0);
  run.observer.answerWith = [](int, int) { return kStatusStopped; };
  EXPECT_EQ(run.Go(), 0);
  EXPECT_EQ(run.observer.codes, std::vector<int>{kStatusStart});
  EXPECT_EQ(run.reader.reads, 0);
}

TEST_P(VideoEncoder, PalettePassAbandonedEncodesWithoutPalette) {
  Harness run(15, 10, Moving());
  ASSERT_EQ(run.encoder.Open("clip"), 0);
  ASSERT_EQ(run.encoder.SetAdaptivePalette(true), 0);
  run.observer.answerWith = [](int code, int nth) {
    // Answering kStatusFrameStep to the third palette frame abandons the palette pass. Encoding
    // then goes on from frame 3 without rewinding.
    return code == kStatusPaletteFrame && nth == 3 ? kStatusFrameStep : code;
  };
  ASSERT_EQ(run.Go(), 0);
  EXPECT_EQ(run.reader.rewinds, 0);
  EXPECT_EQ(run.Count(kStatusPaletteBuilt), 0);
  PlayedVideo played;
  ASSERT_TRUE(PlayAndCheck(run.encoder, run.observer, kColor256, &played));
  // Byte 12 is 2, the value written without a palette, as in HeaderFields.
  EXPECT_EQ(played.header[12], 2);
  EXPECT_TRUE(played.palette.empty());
  EXPECT_EQ(played.frameRecords, 7);  // the three analysed frames are not read again
}

TEST_P(VideoEncoder, FailuresReportSixAndCloseCleanly) {
  // The reader fails at frame 5: its result, status 6, no database.
  {
    Harness run(15, 10, Flat());
    // The fake reader is told to fail at frame 5 with kVideoNotOpen, and Run passes that code
    // back.
    run.reader.failReadAt = 5;
    run.reader.readFailure = kVideoNotOpen;
    ASSERT_EQ(run.encoder.Open("clip"), 0);
    EXPECT_EQ(run.Go(), kVideoNotOpen);
    EXPECT_EQ(run.observer.codes.back(), kStatusError);
    EXPECT_EQ(run.Count(kStatusFinished), 0);
    EXPECT_EQ(run.encoder.GetDatabase(), nullptr);
    // Close succeeds twice, so closing after a failed run, or closing again, is harmless.
    EXPECT_EQ(run.encoder.Close(), 0);
    EXPECT_EQ(run.encoder.Close(), 0);
  }
  // A database that holds its 65,534 records already: 3, status 6.
  {
    Harness run(15, 10, Flat());
    ASSERT_EQ(run.encoder.Open("clip"), 0);
    CPalmDatabase* db = run.encoder.GetDatabase();
    int status = 0;
    // This adds 65,533 records; the header record brings the total to 65,534, after which the
    // first frame record cannot be created.
    for (int i = 0; i < 65533; ++i) ASSERT_NE(db->NewRecord(1, status), nullptr) << i;
    EXPECT_EQ(run.Go(), kVideoFailed);
    EXPECT_EQ(run.observer.codes.back(), kStatusError);
    EXPECT_EQ(db->GetRecordCount(), 65534u);  // the header record fitted, the frame did not
  }
  // Open failures pass the reader's result through; a null path is 2.
  {
    Harness run(15, 10, Flat());
    EXPECT_EQ(run.encoder.Open(nullptr), kVideoBadArgument);
    run.reader.openResult = kVideoUnsupported;
    EXPECT_EQ(run.encoder.Open("clip"), kVideoUnsupported);
    EXPECT_EQ(run.encoder.GetDatabase(), nullptr);
    // After a failed Open there is no database to rename, so the setter fails.
    EXPECT_EQ(run.encoder.SetDatabaseName("x"), kVideoFailed);
  }
  // A source slower than a 16-bit millisecond field can hold is refused.
  {
    // At 0.01 fps a source frame lasts 100,000 ms, more than the 65,535 a 16-bit field holds.
    Harness run(0.01f, 3, Flat());
    EXPECT_EQ(run.encoder.Open("clip"), kVideoUnsupported);
    EXPECT_EQ(run.encoder.GetDatabase(), nullptr);
  }
  // Without a database nothing is written: Close, then EncodeFrame.
  {
    Harness run(15, 3, Flat());
    ASSERT_EQ(run.encoder.Open("clip"), 0);
    run.encoder.Close();
    EXPECT_EQ(run.encoder.EncodeFrame(), kVideoNoMoreFrames);  // the reader was closed too
  }
}

TEST_P(VideoEncoder, ZeroFramesFinishWithNothingWritten) {
  Harness run(15, 0, Flat());
  ASSERT_EQ(run.encoder.Open("clip"), 0);
  ASSERT_EQ(run.Go(), 0);
  EXPECT_EQ(run.observer.codes, (std::vector<int>{kStatusStart, kStatusFinished}));
  // The database still exists after a run with no frames; it just holds no records, not even the
  // header.
  EXPECT_EQ(run.encoder.GetDatabase()->GetRecordCount(), 0u);
}

TEST_P(VideoEncoder, RunsAgainAfterCloseAndOpen) {
  Harness run(15, 5, Moving());
  ASSERT_EQ(run.encoder.Open("clip"), 0);
  ASSERT_EQ(run.Go(), 0);
  run.encoder.Close();
  ASSERT_EQ(run.encoder.Open("clip"), 0);
  // A fresh observer keeps the second run's codes and snapshots apart from the first run's when
  // PlayAndCheck reads them.
  run.observer = RecordingObserver(&run.encoder);
  ASSERT_EQ(run.Go(), 0);
  PlayedVideo played;
  ASSERT_TRUE(PlayAndCheck(run.encoder, run.observer, kColor256, &played));
  EXPECT_EQ(played.frameRecords, 5);
  EXPECT_EQ(played.blockSizes[0], 32);
}

// Settings the benchmark's clip leaves out (the frame-rate gate, refreshes,
// the adaptive palette, noise): the pipeline on every thread of the machine
// writes the very bytes, reports and shown frames of the frame-by-frame run.
TEST(VideoEncoderPipeline, SameDatabaseAsFrameByFrame) {
  struct Case {
    float sourceRate, outputRate, skipRate;
    int mode;
    bool palette;
    bool noise;
  };
  const Case cases[] = {
      {30, 12, 0, kColorGray4, false, false}, {15, 15, 1.5f, kColorGray16, false, true},
      {25, 10, 3, kColor256, true, false},    {20, 20, 2, kColor16Bit, false, true},
  };
  const std::filesystem::path dir = test::ScratchDir("pipeline-bytes");
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes[2];
    std::vector<int> codes[2];
    std::vector<test::FrameSnapshot> shown[2];
    // At least two workers are used, so the second run is pipelined even on a single-core machine.
    const unsigned workers[2] = {1, std::max(2u, DefaultWorkerCount())};
    for (int run = 0; run < 2; ++run) {
      // This test is not parameterised, so it sets the global that Harness reads directly.
      g_workers = workers[run];
      Harness h(c.sourceRate, 45, c.noise ? Noise() : Moving());
      ASSERT_EQ(h.encoder.Open("clip"), 0);
      ASSERT_EQ(h.encoder.SetFrameRate(c.outputRate), 0);
      // The encoder refuses a skip rate of 0, so 0 in a case means refresh stays off.
      if (c.skipRate > 0) {
        ASSERT_EQ(h.encoder.SetSkipRate(c.skipRate), 0);
      }
      ASSERT_EQ(h.encoder.SetColorMode(c.mode), 0);
      ASSERT_EQ(h.encoder.SetAdaptivePalette(c.palette), 0);
      ASSERT_EQ(h.encoder.SetPreview(true), 0);
      ASSERT_EQ(h.Go(), 0);
      // Each run is saved to its own file and read back, so the comparison covers the bytes of the
      // written database.
      const std::filesystem::path file = dir / ("run" + std::to_string(run) + ".pdb");
      ASSERT_EQ(h.encoder.GetDatabase()->WriteToFile(file), 0);
      bytes[run] = test::ReadFileBytes(file);
      codes[run] = h.observer.codes;
      shown[run] = h.observer.snapshots;
    }
    const std::string which = "mode " + std::to_string(c.mode) + " at " + std::to_string(int(c.outputRate)) + " fps";
    EXPECT_FALSE(bytes[0].empty()) << which;
    EXPECT_TRUE(bytes[0] == bytes[1]) << which;
    EXPECT_EQ(codes[0], codes[1]) << which;
    ASSERT_EQ(shown[0].size(), shown[1].size()) << which;
    for (size_t i = 0; i < shown[0].size(); ++i) {
      EXPECT_EQ(shown[0][i].records, shown[1][i].records) << which << ", frame " << i;
      // Each snapshot's current and reference frames must match as well, not only its record
      // count.
      EXPECT_TRUE(shown[0][i].current == shown[1][i].current) << which << ", frame " << i;
      EXPECT_TRUE(shown[0][i].reference == shown[1][i].reference) << which << ", frame " << i;
    }
  }
  // Restores the default so tests that build a Harness without setting the count run on one
  // thread.
  g_workers = 1;
  // The error_code overload keeps a failed cleanup from throwing.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// Each parameterised test runs once with 1 worker and once with 4. The name generator labels the
// two runs FrameByFrame and Pipelined.
INSTANTIATE_TEST_SUITE_P(Workers, VideoEncoder, ::testing::Values(1u, 4u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                           return info.param == 1 ? std::string("FrameByFrame") : std::string("Pipelined");
                         });

}  // namespace
}  // namespace quon::video

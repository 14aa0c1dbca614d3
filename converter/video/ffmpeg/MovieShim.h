#pragma once
// What the QuickTime reader expects of a movie, over FFmpeg: a time scale, a
// duration, the next interesting (video sample) time from a time on, the
// movie box, and "draw the movie at time t" into a top-down 16-bit RGB 5-5-5
// picture of the box's size.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "converter/video/ffmpeg/FfVideoFile.h"

namespace quon::video {

class MovieShim {
 public:
  // kCannotOpen: the file itself cannot be opened (missing, a folder, no
  // permission); kNotAMovie: it opens but holds no readable movie.
  enum OpenResult { kOpened, kCannotOpen, kNotAMovie, kNoVideo, kNoDecoder };

  // Opens the movie read-only with the QuickTime demuxer, lists the times of
  // its shown video samples and opens the decoder.
  OpenResult Open(const std::string& path);
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }

  // Ticks per second; times and the duration count ticks.
  std::int64_t TimeScale() const { return timeScale_; }
  std::int64_t Duration() const { return duration_; }
  // The first sample time at or after t; -1 when no sample is left. Only the
  // samples the file really holds: see EndsEarly.
  std::int64_t NextInterestingTime(std::int64_t t) const;
  // True when the movie lists samples beyond those its file holds: any in a
  // file cut short, more than one in a whole one. The frames after the held
  // samples cannot be read.
  bool EndsEarly() const { return endsEarly_; }
  int Width() const { return file_.Width(); }
  int Height() const { return file_.Height(); }
  // Bytes per row of the drawn picture: ((W * 16 + 31) / 32) * 4.
  size_t RowBytes() const;

  // Draws the last picture shown at or before t into `dst` (Height() rows of
  // RowBytes(), top row first). Moving back in time restarts the decoder.
  // False when the movie gives no picture at all, or the sample at t gave
  // none (it cannot be decoded).
  bool DrawAt(std::int64_t t, std::uint8_t* dst);
  // Later drawings need only `area` of the picture (top row 0) to be right;
  // the rest of dst may keep older pixels. Close forgets it.
  void SetNeededArea(const FrameArea& area);

 private:
  std::int64_t ToTicks(std::int64_t streamTime) const { return streamTime * timeBaseNum_; }

  FfVideoFile file_;
  std::vector<std::int64_t> sampleTimes_;  // ticks, sorted
  std::vector<std::uint8_t> bgr_;
  FrameArea neededArea_;  // empty for the whole picture
  std::int64_t timeScale_ = -1;
  std::int64_t timeBaseNum_ = 1;
  std::int64_t duration_ = -1;
  bool endsEarly_ = false;
};

}  // namespace quon::video

// Feeds random files to the AVI and the movie reader, as the video page does
// with whatever file a user picks: every call must end in a result code,
// with no crash and no read or write outside the frame buffer. The first
// byte picks the reader and how the frames are walked; the rest is the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "converter/video/AviReader.h"
#include "converter/video/QuickTimeReader.h"
#include "converter/video/FrameCoding.h"
#include "converter/video/VideoFormat.h"

namespace {

using namespace quon::video;

// Enough frames to reach past the first picture's decoder state and the
// index's later entries, few enough to keep each run short.
constexpr int kMaxFrames = 24;

enum Walk : std::uint8_t {
  kMovie = 1 << 0,     // else the AVI reader
  kLimited = 1 << 1,   // only the encoder's area of each frame is read
  kSkipping = 1 << 2,  // every other frame is skipped
  kRewinding = 1 << 3, // back to the first frame halfway
};

// The file lives in memory: FFmpeg opens it by name like any other.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("quon-fuzz-video", MFD_CLOEXEC)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  void Fill(const std::uint8_t* data, std::size_t size) {
    if (ftruncate(fd_, 0) != 0) std::abort();
    std::size_t written = 0;
    while (written < size) {
      const ssize_t n = pwrite(fd_, data + written, size - written, off_t(written));
      if (n <= 0) std::abort();
      written += std::size_t(n);
    }
  }
  const char* Path() const { return path_.c_str(); }

 private:
  int fd_;
  std::string path_;
};

// Every pixel of a frame handed out is read, so that a short buffer shows.
unsigned Touch(const std::uint16_t* frame) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < kSourcePixels; ++i) sum += frame[i];
  return sum;
}

void ReadFrames(CVideoReader& reader, std::uint8_t walk) {
  volatile unsigned sink = 0;
  for (int i = 0; i < kMaxFrames && reader.HasMoreFrames(); ++i) {
    if ((walk & kRewinding) && i == kMaxFrames / 2 && reader.Rewind() != kVideoOk) return;
    if ((walk & kSkipping) && i % 2 == 1) {
      if (reader.SkipFrame() != kVideoOk) return;
      continue;
    }
    const std::uint16_t* frame = nullptr;
    if (reader.ReadNextFrame(&frame) != kVideoOk) return;
    if (frame == nullptr) std::abort();
    sink = sink + Touch(frame);
  }
  (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile file;
  static const bool ready = [] {
    CAVIReader().InitSupport();
    CQuickTimeReader().InitSupport();
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  const std::uint8_t walk = data[0];
  file.Fill(data + 1, size - 1);

  std::unique_ptr<CVideoReader> reader;
  if (walk & kMovie)
    reader = std::make_unique<CQuickTimeReader>();
  else
    reader = std::make_unique<CAVIReader>();
  if (reader->Open(file.Path()) != kVideoOk) {
    reader->Close();
    return 0;
  }
  float rate = 0;
  std::uint32_t count = 0;
  reader->GetRateAndLength(&rate, &count);
  if (walk & kLimited) reader->LimitToArea(kSmoothedArea);
  ReadFrames(*reader, walk);
  reader->Close();
  return 0;
}

#pragma once
// A video reader opens one file of its kind and hands out its frames one by
// one as a 352 x 288 picture of RGB 5-5-5 pixels (rows top to bottom), with
// the file's frame rate and frame count. The encoder sees readers only
// through this interface and never learns which kind it has.

#include <cstdint>
#include <memory>

#include "converter/video/frame/FramePixels.h"

namespace quon::video {

// Result codes of readers, the encoder and the registry.
enum VideoResult : int {
  kVideoOk = 0,
  kVideoNoMemory = 1,
  kVideoBadArgument = 2,
  kVideoFailed = 3,           // failure without a closer reason; support did not start
  kVideoNoMoreFrames = 4,     // also: no video stream, index out of range
  kVideoUnsupported = 5,      // format or codec not supported
  kVideoCannotOpen = 6,       // in use, cannot be opened; also "frames already written"
  kVideoNotOpen = 7,          // not open, or a frame cannot be read
  kVideoNoMovie = 9,          // Close of a movie reader without a movie
};

class CVideoReader {
 public:
  virtual ~CVideoReader() = default;

  // Opens the file. 2 for a null path; else 0 or a reader result. The frame
  // buffer is zeroed.
  virtual int Open(const char* path) = 0;
  // Stores the reader's constant name and extension in the non-null outs; 0.
  virtual int GetInfo(const char** name, const char** extension) const = 0;
  // Frames per second and frame count of the open file; 0.
  virtual int GetRateAndLength(float* rate, std::uint32_t* count) const = 0;
  virtual bool HasMoreFrames() const = 0;
  // Reads and converts the next frame; *frame points at the reader's buffer
  // of kSourcePixels pixels, valid until the next read or Close.
  virtual int ReadNextFrame(const std::uint16_t** frame) = 0;
  // Steps over the next frame without converting it.
  virtual int SkipFrame() = 0;
  // Back to the first frame.
  virtual int Rewind() = 0;
  virtual int Close() = 0;
  // Starts and ends the platform service behind this kind of reader.
  virtual int InitSupport() = 0;
  virtual int TermSupport() = 0;
  // Until the next Open or Close, the caller reads only `area` of each frame:
  // a reader may then leave the other pixels as they were, which saves
  // converting pictures the encoder never looks at. Readers that cannot
  // save anything this way ignore it.
  virtual void LimitToArea(const FrameArea& area) { (void)area; }
  // A fresh reader of the same kind (null without memory).
  virtual std::unique_ptr<CVideoReader> CreateInstance() const = 0;
};

}  // namespace quon::video

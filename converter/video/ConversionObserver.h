#pragma once
// The encoder's status callback. The encoder reports a code and goes on only
// when the answer equals that code; any other answer ends its run after the
// current step (a stop request, a size limit).

namespace quon::video {

enum ConversionStatus : int {
  kStatusStart = 0,          // the conversion starts
  kStatusPaletteFrame = 1,   // one frame of the palette pass has been analysed
  kStatusPaletteBuilt = 2,   // the adaptive palette has been built
  kStatusFrameStep = 3,      // one source frame has been taken (encoded or skipped)
  kStatusFinished = 4,       // all frames are done
  kStatusStopped = 5,        // used by the engine: a stop request turns codes into 5
  kStatusError = 6,          // a step failed; the conversion ends
};

class CConversionObserver {
 public:
  virtual ~CConversionObserver() = default;
  // Called on the conversion thread; answers a status code.
  virtual int OnConversionStatus(int code) = 0;
};

}  // namespace quon::video

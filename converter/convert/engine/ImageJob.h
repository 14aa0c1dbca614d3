#pragma once
// CImageEngine, the "Convert Image" page's job (the conversion itself is the
// ImageEngine_* functions of converter/convert/ImageEngine.h): owns the loaded
// image and its resized copy, decides whether a file is an image for the
// page, and converts a copy of the image into a handheld image database on a
// worker thread. The worker never touches a window: progress, boxes, the beep
// and the end of the busy state reach the page through IImagePage as calls
// posted to the window thread, in order.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "converter/convert/ImageEngine.h"
#include "converter/convert/engine/ImagePageModel.h"
#include "converter/convert/engine/ImageUi.h"
#include "platform/fs/AtomicFile.h"

namespace quon::convert {

inline constexpr char kImageExtensions[] =
    ".bmp.rle.dcm.gif.jbg.jbig.jpe.jpg.jpeg.pcd.pct.pic.png.tga.vda.icb.vst.tif.tiff.xbm.xpm";
// A conversion that took longer than this ends with a beep.
inline constexpr std::chrono::milliseconds kBeepAfter{5000};
// TestFile's answer for a file that is no image.
inline constexpr int kNotAnImage = 5;
// StartConversion while one runs.
inline constexpr int kConversionRunning = 6;
// The output file cannot be prepared or written.
inline constexpr int kOutputNotWritten = 8;
// The outcome of a conversion abandoned at program exit.
inline constexpr int kConversionAbandoned = -1;

// The image library calls the engine makes; tests replace some of them.
class ImageOperations {
 public:
  virtual ~ImageOperations() = default;
  virtual int Load(const std::string& path, ImageSlot* slot);
  virtual int Scale(CImageWrapper& image, uint16_t width, uint16_t height);
  virtual int Convert(CImageWrapper* image, const std::string& name, int mode, int compression,
                      uint32_t serial, const char* note, const ImageProgress& progress,
                      DatabaseBuffer* database);
  // Writes every byte to the staged output; false on failure.
  virtual bool WriteAll(fs::AtomicFileWriter& file, const uint8_t* data, std::size_t size);
};

struct ConversionRequest {
  int mode = 1;
  int compression = 0;
  std::string serialText;
  std::string note;  // without carriage returns
  bool autoInstall = false;
  std::string user;
};

class CImageEngine {
 public:
  using Clock = std::function<std::chrono::milliseconds()>;

  // install may be empty (Auto Install then fails with -1); ops and clock
  // may be null for the real library and the steady clock.
  CImageEngine(IImagePage* page, InstallFileCall install,
               std::shared_ptr<ImageOperations> ops = nullptr, Clock clock = nullptr);
  ~CImageEngine();
  CImageEngine(const CImageEngine&) = delete;
  CImageEngine& operator=(const CImageEngine&) = delete;

  // 0 when the extension (".jpg", any case) is an image's (unless testOnly
  // the page loads it, whatever the load gives), kNotAnImage otherwise.
  int TestFile(bool testOnly, const std::string& path, const std::string& name,
               const std::string& extension);

  // Loads a file; 0 or the engine's status (already reported in a box). The
  // previous image stays on failure.
  int LoadSource(const std::string& path, const std::string& fileName, const std::string& extension);

  void SetTargetNames(const std::string& folder, const std::string& fileName,
                      const std::string& imageName);
  const std::string& GetTargetFolder() const { return targetFolder_; }
  const std::string& GetTargetFileName() const { return targetFileName_; }
  void SetTargetSize(uint16_t width, uint16_t height);

  // Starts a conversion into target folder + file name. 0 when the worker
  // runs; kConversionRunning when one runs already (nothing shown); 1 or
  // kOutputNotWritten after their box when the image or the output file
  // cannot be prepared.
  int StartConversion(const ConversionRequest& request);
  bool IsRunning() const { return running_; }
  // Waits for the worker to end; its posted results are dropped with the
  // page. For program exit only.
  void WaitForConversion();
  // The program is ending: a running conversion writes nothing and installs
  // nothing (its staged file goes), whatever it still computes. Any thread.
  void Abandon() { abandoned_ = true; }

  bool IsLoaded() const { return loaded_; }
  uint16_t SourceWidth() const { return sourceWidth_; }
  uint16_t SourceHeight() const { return sourceHeight_; }
  uint16_t TargetWidth() const { return targetWidth_; }
  uint16_t TargetHeight() const { return targetHeight_; }
  bool HasResizedImage() const { return resized_ != nullptr; }
  // The image previews and conversions use: the resized one, else the source.
  CImageWrapper* CurrentImage() const { return resized_ ? resized_.get() : source_.get(); }
  const std::string& SourcePath() const { return sourcePath_; }

  // The box for an engine status.
  PageMessage MessageForStatus(int status) const;

 private:
  struct Outcome {
    int status = 0;
    int installCode = 0;
    std::chrono::milliseconds elapsed{0};
  };
  void RunWorker(std::unique_ptr<CImageWrapper> image, ConversionRequest request,
                 std::string imageName, std::string finalPath);
  // The database into the target, through a temporary made only now.
  bool WriteOutput(const std::string& finalPath, const DatabaseBuffer& database);
  void FinishConversion(const Outcome& outcome, const std::string& finalPath,
                        const std::string& user, bool autoInstall);
  void ReportError(int status);
  std::chrono::milliseconds Now() const;

  IImagePage* page_;
  InstallFileCall install_;
  std::shared_ptr<ImageOperations> ops_;
  Clock clock_;

  bool loaded_ = false;
  std::string sourceFolder_, sourcePath_;
  std::string targetFolder_, targetFileName_, imageName_;
  std::unique_ptr<CImageWrapper> source_;
  std::unique_ptr<CImageWrapper> resized_;
  uint16_t sourceWidth_ = 0, sourceHeight_ = 0;
  uint16_t targetWidth_ = 0, targetHeight_ = 0;

  std::atomic<bool> running_{false};
  std::atomic<bool> abandoned_{false};
  std::thread worker_;
};

// The "Auto Install Error" text for a negative install result.
std::string AutoInstallErrorText(const std::string& file, const std::string& user, int code);
// Leading digits as a number, saturating at 4294967295; 0 without digits.
uint32_t ParseSerial(const std::string& text);

}  // namespace quon::convert

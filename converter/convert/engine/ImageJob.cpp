// CImageEngine, the "Convert Image" page's job (the conversion is the ImageEngine_* functions).
#include "converter/convert/engine/ImageJob.h"

#include <algorithm>
#include <span>

#include "platform/hotsync/InstallAide.h"
#include "platform/text/AsciiCase.h"

namespace quon::convert {
namespace {

// Scope guard: the page comes back enabled whatever the scale does.
class ScalingScope {
 public:
  // Turns the page's scaling state on for the scope's life and off in the destructor, so an
  // exception thrown by the scale still clears it; copies are deleted because each copy would
  // clear it again.
  explicit ScalingScope(IImagePage* page) : page_(page) { page_->SetScaling(true); }
  ~ScalingScope() { page_->SetScaling(false); }
  ScalingScope(const ScalingScope&) = delete;
  ScalingScope& operator=(const ScalingScope&) = delete;

 private:
  IImagePage* page_;
};

}  // namespace

bool ImageOperations::WriteAll(fs::AtomicFileWriter& file, const uint8_t* data, std::size_t size) {
  return file.Write(std::span(data, size));
}

int ImageOperations::Load(const std::string& path, ImageSlot* slot) {
  return ImageEngine_loadFromFile(path.c_str(), slot);
}

int ImageOperations::Scale(CImageWrapper& image, uint16_t width, uint16_t height) {
  return image.Scale(width, height);
}

int ImageOperations::Convert(CImageWrapper* image, const std::string& name, int mode,
                              int compression, uint32_t serial, const char* note,
                              const ImageProgress& progress, DatabaseBuffer* database) {
  return ImageEngine_convertToDatabase(image, name.c_str(), mode, compression, serial, 0, note,
                                       progress, database);
}

std::string AutoInstallErrorText(const std::string& file, const std::string& user, int code) {
  return "Failed to auto install " + file + " for " + user + ".\n" +
         hotsync::InstallAideErrorText(code);
}

// Reads only the leading decimal digits and stops at the first other character, clamping at 2^32 -
// 1 so the 64-bit value never overflows: "123abc" gives 123, "" or "x1" gives 0, and "99999999999"
// gives 4294967295.
uint32_t ParseSerial(const std::string& text) {
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), 0xFFFFFFFFull);
  }
  return static_cast<uint32_t>(value);
}

// Without operations the default ImageOperations is made; without a clock, Now falls back to the
// steady clock.
CImageEngine::CImageEngine(IImagePage* page, InstallFileCall install,
                           std::shared_ptr<ImageOperations> ops, Clock clock)
    : page_(page),
      install_(std::move(install)),
      ops_(ops ? std::move(ops) : std::make_shared<ImageOperations>()),
      clock_(std::move(clock)) {}

// RunWorker runs on this object, so destruction waits for a running conversion to end.
CImageEngine::~CImageEngine() {
  if (worker_.joinable()) worker_.join();
}

void CImageEngine::WaitForConversion() {
  if (worker_.joinable()) worker_.join();
}

std::chrono::milliseconds CImageEngine::Now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

int CImageEngine::TestFile(bool testOnly, const std::string& path, const std::string& name,
                           const std::string& extension) {
  // Any piece of the list passes (".jp", none), as the page always matched; the load refuses non-images.
  if (std::string_view(kImageExtensions).find(ToLowerAscii(extension)) == std::string_view::npos) {
    return kNotAnImage;
  }
  // A test only reports whether the extension passes; otherwise the page is asked to load the file
  // under its full name.
  if (!testOnly) page_->LoadImage(path, name + extension, extension);
  return 0;
}

int CImageEngine::LoadSource(const std::string& path, const std::string&, const std::string&) {
  if (running_) return kConversionRunning;
  ImageSlot slot;
  const int status = ops_->Load(path, &slot);
  // A load that reports success but leaves the slot empty is treated as an unreadable image.
  if (status != 0 || !slot) {
    ReportError(status != 0 ? status : kImageUnreadable);
    return status != 0 ? status : kImageUnreadable;
  }
  // The resized copy belongs to the old source, so it goes before the new source takes its place.
  resized_.reset();
  source_ = std::move(slot);
  source_->GetSize(sourceWidth_, sourceHeight_);
  // A new image starts with its own size as the target.
  targetWidth_ = targetHeight_ = 0;
  // With the target cleared and equal to the source size, SetTargetSize only records it: no scale,
  // no size display and no preview refresh happen there, hence the two page calls below.
  SetTargetSize(sourceWidth_, sourceHeight_);
  page_->SetSourceSize(sourceWidth_, sourceHeight_);
  page_->UpdateSizeDisplay(sourceWidth_, sourceHeight_);
  sourcePath_ = path;
  // The folder keeps its trailing slash: "/pics/a.png" gives "/pics/", and a path without a slash
  // gives an empty folder.
  const std::size_t slash = path.rfind('/');
  sourceFolder_ = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  loaded_ = true;
  return 0;
}

void CImageEngine::SetTargetNames(const std::string& folder, const std::string& fileName,
                                  const std::string& imageName) {
  targetFolder_ = folder;
  // A trailing slash is added so folder and file name can be joined directly; an empty folder
  // stays empty.
  if (!targetFolder_.empty() && targetFolder_.back() != '/') targetFolder_ += '/';
  targetFileName_ = fileName;
  imageName_ = imageName;
}

void CImageEngine::SetTargetSize(uint16_t width, uint16_t height) {
  // A target of 0 x 0 means none is set yet; a size equal to the current target, or to the source
  // while none is set, changes nothing and leaves the preview alone.
  const bool targetSet = targetWidth_ != 0 || targetHeight_ != 0;
  if ((targetSet && width == targetWidth_ && height == targetHeight_) ||
      (!targetSet && width == sourceWidth_ && height == sourceHeight_)) {
    targetWidth_ = width;
    targetHeight_ = height;
    return;
  }
  resized_.reset();
  // Only a size different from the source is scaled, on a copy so the source keeps its pixels; a
  // copy that got no image counts as a failed scale.
  if ((width != sourceWidth_ || height != sourceHeight_) && source_) {
    auto copy = std::make_unique<CImageWrapper>(*source_);
    bool scaled = false;
    if (copy->HasImage()) {
      ScalingScope scope(page_);
      scaled = ops_->Scale(*copy, width, height) == 0;
    }
    if (scaled) {
      resized_ = std::move(copy);
    } else {
      // The scale failed: carry on with the source image as it is.
      width = sourceWidth_;
      height = sourceHeight_;
    }
  }
  targetWidth_ = width;
  targetHeight_ = height;
  page_->UpdateSizeDisplay(width, height);
  page_->RefreshPreview();
}

PageMessage CImageEngine::MessageForStatus(int status) const {
  switch (status) {
    case kImageNoMemory:
      return {"Insufficient dynamic memory available to convert Image.\nConversion canceled.",
              "Failed to Convert Image", ImageIcon::kError};
    case kImageUnreadable:
      return {"Failed to read the source image.\nThis image file appears to be damaged or have a "
              "bad format.\nConversion canceled.",
              "Failed to read Source Image", ImageIcon::kError};
    // The pixel limit is shown in whole millions, rounded down by integer division.
    case kImageTooLarge:
      return {"Failed to read the source image.\nThis image is too large to convert: it may be at "
              "most " + std::to_string(kImageMaxSide) + " pixels wide and high and hold at most " +
                  std::to_string(kImageMaxPixels / 1'000'000) +
                  " million pixels.\nConversion canceled.",
              "Image Too Large", ImageIcon::kError};
    case kImageNoTemporarySpace:
      return {"The temporary folder " + ImageEngine_temporaryFolder() +
                  " is full or cannot be written; the image needs room there.\nConversion canceled.",
              "Failed to Convert Image", ImageIcon::kError};
    case kOutputNotWritten:
      return {"Failed to write the Velmora Image to " + targetFolder_ + targetFileName_ +
                  ".\nVolume may be full or file may already be in use.\nConversion canceled.",
              "Failed to Write Velmora Image", ImageIcon::kError};
    default:
      return {"An unspecified error occurred.\nConversion canceled.", "Failed to Convert Image",
              ImageIcon::kError};
  }
}

void CImageEngine::ReportError(int status) {
  const PageMessage m = MessageForStatus(status);
  page_->ShowMessage(m.text, m.title, m.icon);
}

// Every refusal after BusyOn goes through fail, which reports the status and turns the busy state
// off again; the running check comes first and leaves the page as it is.
int CImageEngine::StartConversion(const ConversionRequest& request) {
  if (running_) return kConversionRunning;
  // Busy at once: a second Save must not start while this one sets up.
  page_->BusyOn();
  auto fail = [this](int status) {
    ReportError(status);
    page_->BusyOff();
    return status;
  };

  CImageWrapper* current = CurrentImage();
  if (current == nullptr) return fail(kImageNoMemory);
  // The conversion works on its own copy (pixels are shared until written),
  // so the loaded image stays as it is for later previews and saves.
  auto copy = std::make_unique<CImageWrapper>(*current);
  if (!copy->HasImage()) return fail(kImageNoMemory);

  // The target must be replaceable before the work starts; the staged
  // output itself is made only when the database is written, so a crash
  // during the conversion leaves nothing beside the target.
  const std::string finalPath = targetFolder_ + targetFileName_;
  if (fs::CheckReplaceable(finalPath) != 0) return fail(kOutputNotWritten);

  // A worker left joinable must be joined first: assigning a new thread to a joinable std::thread
  // calls std::terminate.
  if (worker_.joinable()) worker_.join();
  running_ = true;
  // The worker gets its own copies of the request, the image name and the path, so later
  // SetTargetNames calls do not reach a running conversion.
  worker_ = std::thread(&CImageEngine::RunWorker, this, std::move(copy), request, imageName_, finalPath);
  return 0;
}

void CImageEngine::RunWorker(std::unique_ptr<CImageWrapper> image, ConversionRequest request,
                             std::string imageName, std::string finalPath) {
  // Runs on the worker thread, so every page call goes through PostToUi; the elapsed time covers
  // the conversion alone, not the write or the install.
  const auto start = Now();
  page_->PostToUi([this] { page_->BusyOn(); });

  DatabaseBuffer database;
  const uint32_t serial = ParseSerial(request.serialText);
  const ImageProgress progress = [this](int percent) {
    page_->PostToUi([this, percent] { page_->SetProgress(percent); });
  };
  Outcome outcome;
  outcome.status = ops_->Convert(image.get(), imageName, request.mode, request.compression, serial,
                                 request.note.empty() ? nullptr : request.note.c_str(), progress,
                                 &database);
  // The image copy is freed before the output is written.
  image.reset();
  outcome.elapsed = Now() - start;

  // A conversion marked abandoned is neither written nor installed, whatever its own status.
  if (abandoned_) outcome.status = kConversionAbandoned;
  if (outcome.status == 0 && !WriteOutput(finalPath, database)) outcome.status = kOutputNotWritten;

  if (outcome.status == 0 && request.autoInstall) {
    // Without an install call, the install counts as failed with code -1.
    outcome.installCode = install_ ? install_(request.user, finalPath) : -1;
  }
  // The outcome, path and user are captured by value because the worker's locals are gone by the
  // time the UI runs the task.
  page_->PostToUi([this, outcome, finalPath, user = request.user, autoInstall = request.autoInstall] {
    FinishConversion(outcome, finalPath, user, autoInstall);
  });
}

bool CImageEngine::WriteOutput(const std::string& finalPath, const DatabaseBuffer& database) {
  // Gone before the page hears of the outcome: a failed save leaves no temporary.
  // It keeps a replaced file's mode.
  fs::AtomicFileWriter output;
  // False when the file cannot be opened, a write fails or the commit fails; the commit is reached
  // only after every byte is written.
  if (!output.Open(finalPath)) return false;
  return ops_->WriteAll(output, database.data(), database.size()) && output.Commit();
}

void CImageEngine::FinishConversion(const Outcome& outcome, const std::string& finalPath,
                                    const std::string& user, bool autoInstall) {
  if (outcome.status == kConversionAbandoned) {
    // Nobody is there to read a box any more.
  } else if (outcome.status != 0) {
    ReportError(outcome.status);
  } else {
    // An install failure is shown before the success message; the file itself was saved either
    // way.
    if (autoInstall && outcome.installCode < 0) {
      page_->ShowMessage(AutoInstallErrorText(finalPath, user, outcome.installCode),
                         "Auto Install Error", ImageIcon::kError);
    }
    if (outcome.elapsed > kBeepAfter) page_->Beep();
    page_->ShowMessage("Image converted and saved as " + finalPath + ".", "Image Converted",
                       ImageIcon::kInformation);
  }
  page_->BusyOff();
  // The worker posted this task as its last step, so the join waits at most for its return;
  // running_ clears only afterwards, letting the next StartConversion begin.
  if (worker_.joinable()) worker_.join();
  running_ = false;
}

}  // namespace quon::convert

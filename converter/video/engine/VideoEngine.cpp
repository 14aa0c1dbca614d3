/*
 * Runs one video conversion at a time for the UI. OpenVideo picks a reader by extension and opens
 * an encoder on the file, SetTarget fixes the output path and database name, and StartConversion
 * configures the encoder, runs it on a worker thread and then runs the progress dialog. The worker
 * receives every encoder event in OnConversionStatus, which waits while paused, turns stop and
 * size-limit requests into an ending, and gathers progress in pending_; PostToUi carries that
 * progress to the UI no more than once every 20 ms. When the encoder returns, a single ending
 * saves, stops or fails, closes the encoder and posts its message boxes as one end step. state_ is
 * guarded by stateMutex_ and stateChanged_, pending progress by progressMutex_, and the end boxes
 * by endMutex_.
 */
#include "converter/video/engine/VideoEngine.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "converter/video/VideoFormat.h"
#include "converter/video/engine/VideoPageModel.h"
#include "converter/video/engine/VideoTexts.h"
#include "platform/hotsync/InstallAide.h"
#include "platform/settings/SettingsStore.h"
#include "platform/text/AsciiCase.h"

namespace quon::video {
namespace {

// Any code without a reason of its own, kVideoFailed among them, gets the unknown reason.
const char* OpenFailureReason(int result) {
  switch (result) {
    case kVideoNoMemory: return text::kReasonNoMemory;
    case kVideoUnsupported: return text::kReasonUnsupported;
    case kVideoCannotOpen: return text::kReasonInUse;
    case kVideoNotOpen: return text::kReasonUnreadable;
    default: return text::kReasonUnknown;
  }
}

// A screen shows no more than about this many pictures a second: progress
// and previews reach the window no faster, however fast frames are encoded.
constexpr std::chrono::milliseconds kUpdateInterval{20};

// The encoder's preview bytes (little-endian RGB 5-5-5) as pixels.
std::vector<std::uint16_t> PreviewPixels(const std::uint8_t* bytes) {
  std::vector<std::uint16_t> pixels(kScreenPixels);
  // On little-endian machines the bytes already are the pixels, so one copy does it; elsewhere
  // each pair is joined low byte first, so bytes 0x1F, 0x7C give 0x7C1F.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(pixels.data(), bytes, pixels.size() * 2);
  } else {
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  return pixels;
}

BitmapInfoHeader PreviewHeader() {
  BitmapInfoHeader header;
  header.biSize = kBitmapHeaderSize;
  header.biWidth = kScreenSize;
  header.biHeight = kScreenSize;
  header.biPlanes = 1;
  header.biBitCount = 16;
  return header;
}

}  // namespace

// A null registry is replaced by the standard one, so registry_ is never null afterwards.
CVideoEngine::CVideoEngine(IVideoUi* ui, InstallFileCall install,
                           std::unique_ptr<CVideoReaderRegistry> registry)
    : ui_(ui),
      install_(std::move(install)),
      registry_(registry ? std::move(registry) : std::make_unique<CVideoReaderRegistry>()) {}

CVideoEngine::~CVideoEngine() {
  // The stop comes before the join, so the worker has left encoder_ before encoder_ is destroyed.
  StopConversion();
  JoinThread();
  // The encoder closes its reader: it goes first.
  encoder_.reset();
  reader_.reset();
}

void CVideoEngine::JoinThread() {
  if (thread_.joinable()) thread_.join();
}

int CVideoEngine::Init(SettingsStore* settings) {
  registry_->InitSupport();
  // Stays empty when there is no settings store or no saved value. Each reader owns one bit, so
  // reader 0 is bit 1 and reader 1 is bit 2.
  std::optional<std::uint32_t> warned;
  if (settings != nullptr) warned = settings->ReadDword(kSettingVideoWarnings);
  for (size_t i = 0; i < registry_->GetReaderCount(); ++i) {
    int status = 0;
    // Skips readers whose support started, and readers whose status cannot be read.
    if (registry_->GetSupportStatus(i, &status) != kVideoOk || status == kVideoOk) continue;
    // A reader at index 32 or higher gets bit 0, which is never recorded, so that reader is warned
    // on every Init.
    const std::uint32_t bit = i < 32 ? 1u << i : 0u;
    if (warned && (*warned & bit) != 0) continue;
    // Remembered before the box: each user is told once.
    warned = warned.value_or(0) | bit;
    if (settings != nullptr) settings->WriteDword(kSettingVideoWarnings, *warned);
    const char* name = "";
    const char* extension = "";
    registry_->GetReaderInfo(i, &name, &extension);
    ui_->ShowMessage(std::string("Failed to initialize ") + name + " support.\nYou will not be able to convert " +
                         extension + " video files.",
                     text::kInitWarningTitle, VideoIcon::kWarning, true);
  }
  return 0;
}

void CVideoEngine::ShowOpenError(int result) {
  ui_->ShowMessage(std::string(text::kOpenFailedPrefix) + OpenFailureReason(result), text::kVideoErrorTitle,
                   VideoIcon::kError);
}

int CVideoEngine::OpenVideo(const std::string& path, const std::string& fileName, const std::string& extension) {
  // A file cannot be opened during a run, because the worker is using encoder_ and reader_.
  if (converting_) return kVideoCannotOpen;
  JoinThread();

  // The new reader and encoder stand before anything of the previous video
  // goes: a file that cannot be opened leaves that video ready to convert.
  std::unique_ptr<CVideoReader> reader;
  std::string ext = extension;
  // Takes "avi" or ".avi": TestFile wants the dot and CreateReader wants the bare extension.
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  // TestFile passes only the extensions of readers whose support started, because CreateReader
  // does not check the support status itself.
  int result = TestFile(true, path, fileName, "." + ext) == kVideoOk ? registry_->CreateReader(ext.c_str(), &reader)
                                                                     : kVideoUnsupported;
  if (result != kVideoOk || !reader) {
    // Every failure except a lack of memory is reported as unsupported, including the case where
    // no reader matches (4).
    result = result == kVideoNoMemory ? kVideoNoMemory : kVideoUnsupported;
    ShowOpenError(result);
    return result;
  }
  // The encoder gets the reader's raw pointer, so reader_ must outlive encoder_, as the
  // destructor's order ensures.
  auto encoder = std::make_unique<CVideoEncoder>(reader.get());
  result = encoder->Open(path.c_str());
  if (result != kVideoOk) {
    ShowOpenError(result);
    return result;
  }

  // The old encoder goes before the old reader is replaced, since that encoder points at the old
  // reader.
  encoder_.reset();
  reader_ = std::move(reader);
  encoder_ = std::move(encoder);
  sourcePath_ = path;
  const size_t slash = path.rfind('/');
  // Keeps the trailing slash, so "/v/a.avi" gives "/v/"; a path without '/' gives an empty folder.
  sourceFolder_ = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  // A database name chosen through SetTarget before this open is applied to the new encoder.
  if (!databaseName_.empty()) encoder_->SetDatabaseName(databaseName_.c_str());
  reader_->GetRateAndLength(&sourceRate_, &frameCount_);
  SetState(kStateOpen);

  ui_->ShowSourceInfo(FormatRate(sourceRate_), FormatLength(frameCount_, sourceRate_));
  const RateList rates = TargetRateList(sourceRate_);
  ui_->SetRateList(rates.entries, rates.selected);
  return kVideoOk;
}

int CVideoEngine::SetTarget(const std::string& folder, const std::string& fileName,
                            const std::string& databaseName) {
  targetFolder_ = folder;
  // The added slash lets StartConversion join the folder and file name directly; an empty folder
  // stays empty, and the target is then just the file name.
  if (!targetFolder_.empty() && targetFolder_.back() != '/') targetFolder_ += '/';
  targetFileName_ = fileName;
  databaseName_ = databaseName;
  // The target values are kept even when they cannot be applied now, and OpenVideo or
  // StartConversion applies the name later.
  if (!encoder_ || converting_) return kVideoFailed;
  return encoder_->SetDatabaseName(databaseName_.c_str());
}

int CVideoEngine::GetState() const {
  std::lock_guard lock(stateMutex_);
  return state_;
}

void CVideoEngine::SetState(int state) {
  {
    std::lock_guard lock(stateMutex_);
    state_ = state;
  }
  stateChanged_.notify_all();
}

bool CVideoEngine::PauseConversion() {
  std::lock_guard lock(stateMutex_);
  // Refused once an ending has been chosen, so a pause cannot hold back a worker that is saving or
  // closing.
  if (state_ != kStateConverting || finishing_) return false;
  state_ = kStatePaused;
  return true;
}

bool CVideoEngine::ResumeConversion() {
  {
    std::lock_guard lock(stateMutex_);
    if (state_ != kStatePaused) return false;
    state_ = kStateConverting;
  }
  // Wakes the worker waiting in OnConversionStatus.
  stateChanged_.notify_all();
  return true;
}

bool CVideoEngine::StopConversion() {
  {
    std::lock_guard lock(stateMutex_);
    if (state_ != kStateConverting && state_ != kStatePaused) return false;
    state_ = kStateStopRequested;
  }
  // A paused worker is woken and then finds the stop request.
  stateChanged_.notify_all();
  return true;
}

void CVideoEngine::OnStopButton() {
  // The pause holds the worker still while the question is shown; if there is no run to pause, or
  // the run is finishing, nothing is asked.
  if (!PauseConversion()) return;
  if (!ui_->AskYesNo(text::kStopQuestion, text::kStopTitle)) {
    ResumeConversion();
    return;
  }
  // The state is still paused here, and StopConversion moves it from paused to stop requested.
  if (ui_->IsProgressModal()) ui_->EndProgressDialog(kProgressEnded);
  StopConversion();
}

void CVideoEngine::Abandon() {
  // PostEndStep reads this flag and shows no boxes for an abandoned run.
  abandoned_ = true;
  StopConversion();
}

int CVideoEngine::StartConversion(const VideoConversionRequest& request) {
  if (converting_) return kVideoCannotOpen;
  abandoned_ = false;
  JoinThread();
  // Shows any end boxes from the previous run that are still queued; it returns at once when there
  // are none.
  RunEndStep();
  if (!encoder_ || GetState() == kStateNothingOpen) return kVideoNotOpen;
  // Any state other than open means an earlier run's ending has already closed the encoder.
  if (GetState() != kStateOpen) {
    // An earlier conversion closed the encoder: open the file again, and
    // start nothing when that fails (the file may be gone).
    const int reopened = encoder_->Open(sourcePath_.c_str());
    if (reopened != kVideoOk) {
      ShowOpenError(reopened);
      return reopened;
    }
    if (!databaseName_.empty()) encoder_->SetDatabaseName(databaseName_.c_str());
    reader_->GetRateAndLength(&sourceRate_, &frameCount_);
    SetState(kStateOpen);
  }
  // Results unchecked: the page has checked the rate, and a skip rate of 0
  // (no refresh) is refused by design.
  encoder_->SetPreview(request.preview);
  encoder_->SetFrameRate(request.outputRate);
  encoder_->SetSkipRate(request.skipRate);
  encoder_->SetAdaptivePalette(request.adaptivePalette);
  encoder_->SetColorMode(request.colorMode);
  encoder_->SetPlaybackMode(request.playbackMode);

  // The worker reads these values from run_ instead of the UI. A limit of 0 turns off the size
  // check.
  run_ = RunSettings{targetFolder_ + targetFileName_, request.autoInstall, request.user,
                     MaxSizeLimit(ui_->MaxSizeText()), request.preview};
  // Reset so that a previous run's ending cannot decide this run's ending.
  ending_ = -1;
  position_ = 0;
  {
    std::lock_guard lock(progressMutex_);
    pending_ = PendingProgress{};
    // A default time point lies in the past, so the first update goes out at once.
    nextUpdate_ = {};
  }
  {
    std::lock_guard lock(stateMutex_);
    state_ = kStateConverting;
    finishing_ = false;
  }

  converting_ = true;
  // Every value the worker reads was set above, before the thread starts.
  thread_ = std::thread(&CVideoEngine::ConversionThreadProc, this);
  ui_->RunProgressDialog(frameCount_);
  // However the dialog ended, a conversion still going is stopped; the thread
  // never waits for this thread, so the join is short.
  StopConversion();
  JoinThread();
  converting_ = false;
  return kVideoOk;
}

int CVideoEngine::TestFile(bool testOnly, const std::string& path, const std::string& name,
                           const std::string& extension) {
  bool supported = false;
  // The search stops at the first match. Readers whose support did not start are skipped, so files
  // of their kind are refused.
  for (size_t i = 0; i < registry_->GetReaderCount() && !supported; ++i) {
    int status = -1;
    const char* ext = nullptr;
    if (registry_->GetSupportStatus(i, &status) != kVideoOk || status != kVideoOk) continue;
    if (registry_->GetReaderInfo(i, nullptr, &ext) != kVideoOk || ext == nullptr) continue;
    // The extension must begin with '.', and the rest is compared without regard to case.
    supported = !extension.empty() && extension.front() == '.' &&
                EqualsNoCase(std::string_view(extension).substr(1), ext);
  }
  if (!supported) return kVideoUnsupported;
  // Only a real load, not a test, hands the UI the path, the file name with its extension, and the
  // bare extension.
  if (!testOnly) ui_->LoadVideo(path, name + extension, extension.substr(1));
  return kVideoOk;
}

// ---- the conversion thread ----

void CVideoEngine::ConversionThreadProc() {
  // After Run returns, FlushProgress sends any progress held back, so the last frame's count and
  // size show before the ending runs.
  encoder_->Run(this);
  FlushProgress();
  // ending_ was written on this same thread inside OnConversionStatus.
  switch (ending_) {
    case kStatusFinished: FinishEnding(); break;
    case kStatusStopped: StopEnding(); break;
    default: ErrorEnding(); break;
  }
}

// The encoder calls this on the worker for each status, and the return value is the status the
// encoder must act on.
int CVideoEngine::OnConversionStatus(int code) {
  // What needs no lock comes first: a pause then holds the thread only where
  // it decides.
  CPalmDatabase* database = encoder_->GetDatabase();
  // The database size is asked for only on frame steps and is 0 otherwise.
  const std::uint64_t size = code == kStatusFrameStep && database != nullptr ? database->GetTotalSize() : 0;
  std::optional<std::vector<std::uint16_t>> preview;
  // A preview is converted only when an update could go out now, so frames that fall between 20 ms
  // updates cost nothing.
  if (code == kStatusFrameStep && run_.preview && UpdateDue()) {
    BitmapInfoHeader header;
    std::unique_ptr<std::uint8_t[]> bits;
    if (encoder_->GetPreviewFrame(&header, bits) == kVideoOk) preview = PreviewPixels(bits.get());
  }

  int answer = code;
  bool limitReached = false;
  {
    std::unique_lock lock(stateMutex_);
    // Blocks while paused; ResumeConversion and StopConversion wake it.
    stateChanged_.wait(lock, [this] { return state_ != kStatePaused; });
    if (state_ == kStateStopRequested) {
      answer = kStatusStopped;
    } else if (state_ == kStateSizeLimit) {
      // The frames written so far are kept, unless a failed read has already
      // closed the encoder and its database with it.
      answer = database != nullptr ? kStatusFinished : kStatusError;
    } else if (code > kStatusError) {
      // Codes above kStatusError go back unchanged, with no progress and no ending.
      return code;
    }
    // Example: with a limit of 100,000 and a size of 100,500, this frame is not counted, and the
    // next call answers finished because the database is still there.
    if (answer == kStatusFrameStep && run_.limit != 0 && size > run_.limit) {
      state_ = kStateSizeLimit;
      limitReached = true;
    }
    // Any ending answer sets finishing_, which makes PauseConversion refuse, and records the
    // ending for ConversionThreadProc.
    if (answer >= kStatusFinished) {
      finishing_ = true;
      ending_ = answer;
    }
  }

  switch (answer) {
    case kStatusStart:
      ui_->PostToUi([this] { ui_->BeginBusy(); });
      break;
    case kStatusPaletteFrame:
      // The palette pass counts frames up from 1. PaletteBuilt resets the count to 0 and posts at
      // once, so the caption change is never held back.
      ++position_;
      UpdateProgress(
          [this](PendingProgress& p) {
            p.caption = text::kPaletteCaption;
            p.position = position_;
          },
          false);
      break;
    case kStatusPaletteBuilt:
      position_ = 0;
      UpdateProgress(
          [this](PendingProgress& p) {
            p.caption = text::kConvertingCaption;
            p.position = position_;
          },
          true);
      break;
    case kStatusFrameStep:
      // The frame that crossed the size limit is not counted.
      if (!limitReached) ++position_;
      UpdateProgress(
          [&](PendingProgress& p) {
            if (preview) p.preview = std::move(*preview);
            p.size = size;
            p.position = position_;
          },
          false);
      break;
    default:
      break;  // the endings run once the encoder has returned
  }
  return answer;
}

void CVideoEngine::UpdateProgress(const std::function<void(PendingProgress&)>& change, bool now) {
  std::lock_guard lock(progressMutex_);
  change(pending_);
  // A post that is already queued will carry the values just merged in, because ApplyProgress
  // takes whatever is pending when it runs.
  if (pending_.posted) return;
  const auto time = std::chrono::steady_clock::now();
  // Held back changes go with a later frame's update, or with the flush at the end.
  if (!now && time < nextUpdate_) return;
  pending_.posted = true;
  nextUpdate_ = time + kUpdateInterval;
  ui_->PostToUi([this] { ApplyProgress(); });
}

bool CVideoEngine::UpdateDue() {
  std::lock_guard lock(progressMutex_);
  // False while a post is queued or a preview is held, so a second preview is never built before
  // the first one is shown.
  return !pending_.posted && !pending_.preview && std::chrono::steady_clock::now() >= nextUpdate_;
}

void CVideoEngine::FlushProgress() {
  std::lock_guard lock(progressMutex_);
  const bool held = pending_.caption || pending_.position || pending_.size || pending_.preview;
  // Nothing is posted when nothing is held or when a queued post will already carry it.
  if (pending_.posted || !held) return;
  pending_.posted = true;
  ui_->PostToUi([this] { ApplyProgress(); });
}

void CVideoEngine::ApplyProgress() {
  PendingProgress taken;
  {
    std::lock_guard lock(progressMutex_);
    // Taking the values and resetting them under the lock clears posted, so the worker can post
    // again; the UI calls then run outside the lock.
    taken = std::move(pending_);
    pending_ = PendingProgress{};
  }
  if (taken.caption) ui_->SetProgressCaption(*taken.caption);
  if (taken.position) ui_->SetProgressPosition(*taken.position);
  if (taken.size) ui_->SetSizeText(SizeText(*taken.size));
  if (taken.preview) ui_->ShowPreview(PreviewHeader(), std::move(*taken.preview));
}

void CVideoEngine::FinishEnding() {
  // Posted before the save, so the UI shows the saving caption while WriteToFile runs on the
  // worker.
  ui_->PostToUi([this] {
    ui_->ClearPreview();
    ui_->SetProgressCaption(text::kSavingCaption);
    ui_->EnableStop(false);
  });
  CPalmDatabase* database = encoder_->GetDatabase();
  // A null database, left when a failed read has closed the encoder, counts as not written.
  const bool written = database != nullptr && database->WriteToFile(run_.targetPath) == kPalmOk;
  std::vector<Box> boxes;
  if (!written) {
    boxes.push_back({text::kSaveErrorText, text::kSaveErrorTitle, VideoIcon::kError});
  } else if (run_.autoInstall) {
    // Without an install call the result is -1 and is reported as a failed install.
    const int installed = install_ ? install_(run_.user, run_.targetPath) : -1;
    if (installed < 0) {
      boxes.push_back({"Failed to auto install " + run_.targetPath + " for " + run_.user + ".\n" +
                           hotsync::InstallAideErrorText(installed),
                       text::kAutoInstallErrorTitle, VideoIcon::kError});
    }
  }
  SetState(kStateFinished);
  // The finished box comes after any install error box.
  if (written) boxes.push_back({text::kFinishedText, text::kFinishedTitle, VideoIcon::kInformation});
  // Closing the encoder leaves the state other than open, so the next StartConversion opens the
  // file again.
  encoder_->Close();
  PostEndStep(std::move(boxes));
}

void CVideoEngine::StopEnding() {
  SetState(kStateStopped);
  encoder_->Close();
  PostEndStep({{text::kStoppedText, text::kStoppedTitle, VideoIcon::kInformation}});
}

void CVideoEngine::ErrorEnding() {
  SetState(kStateFailed);
  encoder_->Close();
  PostEndStep({{text::kConversionErrorText, text::kConversionErrorTitle, VideoIcon::kError}});
}

void CVideoEngine::PostEndStep(std::vector<Box> boxes) {
  // Nobody is left to read them.
  if (abandoned_) boxes.clear();
  {
    std::lock_guard lock(endMutex_);
    endBoxes_ = std::move(boxes);
  }
  // StartConversion also calls RunEndStep; whichever runs first shows the boxes, and the other
  // finds none.
  ui_->PostToUi([this] { RunEndStep(); });
}

void CVideoEngine::RunEndStep() {
  std::vector<Box> boxes;
  {
    std::lock_guard lock(endMutex_);
    // An empty optional means no ending is waiting, or that its step has already run.
    if (!endBoxes_) return;
    boxes = std::move(*endBoxes_);
    endBoxes_.reset();
  }
  // One step: a modal box runs the queue's next call at once, so boxes posted
  // one by one would stack.
  ui_->ClearPreview();
  if (ui_->IsProgressModal()) ui_->EndProgressDialog(kProgressEnded);
  for (const Box& box : boxes) ui_->ShowMessage(box.text, box.title, box.icon);
  ui_->EndBusy();
}

}  // namespace quon::video

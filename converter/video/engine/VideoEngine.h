#pragma once
// CVideoEngine is the controller behind the "Convert Video" page: it keeps
// the reader registry, opens a video through a reader and an encoder, shows
// the source's rate and length, converts on a thread of its own while the
// modal progress dialog runs, follows the encoder as its observer, and at the
// end writes the database and optionally queues it for a HotSync user.
//
// Threads: every public call but OnConversionStatus belongs to the window
// thread. The conversion thread runs the encoder, sizes and writes the
// database, installs it and closes the encoder; it reaches the page only by
// posting to the window thread (IVideoUi::PostToUi) and never waits for it,
// apart from a pause while the user is asked whether to stop. Progress and
// preview updates are coalesced: at most one waits in the window queue, and
// they come no faster than a screen shows them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "converter/video/ConversionObserver.h"
#include "converter/video/VideoEncoder.h"
#include "converter/video/VideoReaderRegistry.h"
#include "converter/video/engine/VideoUi.h"

namespace quon {
class SettingsStore;
}

namespace quon::video {

enum VideoState : int {
  kStateNothingOpen = 0,
  kStateOpen = 1,          // a video is open, the encoder ready
  kStateConverting = 2,
  kStatePaused = 3,        // while the user is asked whether to stop
  kStateFailed = 4,
  kStateStopRequested = 5,
  kStateStopped = 6,
  kStateSizeLimit = 7,     // the database passed the maximum size
  kStateFinished = 8,
};

// What StartConversion takes from the page.
struct VideoConversionRequest {
  float outputRate = 0;
  float skipRate = 0;       // refreshes per second, 0 for none
  bool preview = true;
  bool adaptivePalette = false;
  int colorMode = 2;        // 1-4
  int playbackMode = 1;     // 1 repeat, 0 once
  bool autoInstall = false;
  std::string user;
};

// Queues a file for a HotSync user: >= 0 queued, else an Install Aide code.
using InstallFileCall = std::function<int(const std::string& user, const std::string& path)>;

class CVideoEngine : public CConversionObserver {
 public:
  // ui is the page (not owned, outlives the engine's conversions); install may
  // be empty (Auto Install then fails with -1); registry null for the AVI and
  // movie readers.
  CVideoEngine(IVideoUi* ui, InstallFileCall install,
               std::unique_ptr<CVideoReaderRegistry> registry = nullptr);
  ~CVideoEngine() override;
  CVideoEngine(const CVideoEngine&) = delete;
  CVideoEngine& operator=(const CVideoEngine&) = delete;

  // Starts the readers' support and warns once per user (the bit of "Saved
  // Video warnings") for each reader that failed. settings may be null. 0.
  int Init(SettingsStore* settings);

  // Opens a file through a fresh reader and encoder; only when that succeeds
  // do they replace the previous video. Fills the page's labels and rate
  // list. 0, or the error already shown in a "Video Error" box; 6 without a
  // box while a conversion runs.
  int OpenVideo(const std::string& path, const std::string& fileName, const std::string& extension);
  // Stores the target and names the database; the encoder's result (3 with
  // nothing open).
  int SetTarget(const std::string& folder, const std::string& fileName, const std::string& databaseName);
  const std::string& GetTargetFolder() const { return targetFolder_; }

  int GetState() const;
  void SetState(int state);
  // Pause: 2 -> 3, not once the conversion is ending. Resume: 3 -> 2. Stop:
  // 2 or 3 -> 5. Each true when it changed the state.
  bool PauseConversion();
  bool ResumeConversion();
  bool StopConversion();
  // The progress dialog's Stop button (also Escape and closing the dialog):
  // pause, ask, then go on or end the dialog and stop.
  void OnStopButton();
  // The program is ending: a running conversion stops, and whatever way it
  // ends it shows no box.
  void Abandon();

  // Runs a conversion with the modal progress dialog; returns when both have
  // ended (an ending's boxes may still be on their way). 0 when it ran; 7
  // with nothing open; 6 while one runs; the reopen's error after its box.
  int StartConversion(const VideoConversionRequest& request);
  bool IsConverting() const { return converting_; }

  // 0 when the extension (".avi", any case) is exactly one of a reader whose
  // support started; unless testOnly the page then loads the file. Else 5.
  int TestFile(bool testOnly, const std::string& path, const std::string& name,
               const std::string& extension);

  const CVideoReaderRegistry& Registry() const { return *registry_; }
  // The open source's frames per second and its label ("15.00").
  float SourceRate() const { return sourceRate_; }

  // The encoder's status callback, on the conversion thread.
  int OnConversionStatus(int code) override;

 private:
  // What the conversion thread works with, fixed when it starts.
  struct RunSettings {
    std::string targetPath;
    bool autoInstall = false;
    std::string user;
    std::uint64_t limit = 0;  // bytes; 0 for none
    bool preview = false;
  };
  // Progress waiting for the window thread; one posted call takes it all.
  struct PendingProgress {
    bool posted = false;
    std::optional<std::string> caption;
    std::optional<std::int64_t> position;
    std::optional<std::uint64_t> size;  // of the database, bytes
    std::optional<std::vector<std::uint16_t>> preview;
  };
  struct Box {
    std::string text;
    std::string title;
    VideoIcon icon;
  };

  void ShowOpenError(int result);
  void ConversionThreadProc();
  void FinishEnding();
  void StopEnding();
  void ErrorEnding();
  // Hands the last step of every ending to the window thread: the preview
  // cleared, the dialog ended if it is still up, the boxes in order, the busy
  // state ended.
  void PostEndStep(std::vector<Box> boxes);
  // Window thread: runs the ending's last step if it has not run yet.
  void RunEndStep();
  // Thread side of the coalesced progress.
  // Posts the change unless an update waits already or, unless `now`, the
  // last one went out less than a screen refresh ago.
  void UpdateProgress(const std::function<void(PendingProgress&)>& change, bool now);
  // Whether an update would go out now (so a preview is worth making).
  bool UpdateDue();
  // Posts what was held back, once the encoder has returned.
  void FlushProgress();
  void ApplyProgress();
  void JoinThread();

  IVideoUi* ui_;
  InstallFileCall install_;
  std::unique_ptr<CVideoReaderRegistry> registry_;
  std::unique_ptr<CVideoReader> reader_;
  std::unique_ptr<CVideoEncoder> encoder_;

  std::string sourceFolder_, sourcePath_;
  std::string targetFolder_, targetFileName_, databaseName_;
  float sourceRate_ = 0;
  std::uint32_t frameCount_ = 0;

  bool converting_ = false;  // window thread: inside StartConversion
  std::atomic<bool> abandoned_{false};
  RunSettings run_;          // read by the conversion thread while it runs
  int ending_ = -1;          // conversion thread only: the code that ends the run
  std::int64_t position_ = 0;     // conversion thread only: the bar's position

  mutable std::mutex stateMutex_;
  std::condition_variable stateChanged_;
  int state_ = kStateNothingOpen;
  bool finishing_ = false;   // an ending has been decided; no more pauses

  std::mutex progressMutex_;
  PendingProgress pending_;
  std::chrono::steady_clock::time_point nextUpdate_;  // guarded by progressMutex_

  // The last step of the latest ending until it ran. A new conversion runs
  // it first: left queued, it would end the new conversion's dialog.
  std::mutex endMutex_;
  std::optional<std::vector<Box>> endBoxes_;

  std::thread thread_;
};

}  // namespace quon::video

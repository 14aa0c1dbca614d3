#pragma once
// The port through which the video engine reaches the "Convert Video" page
// and its progress dialog. The wx page implements it; tests use a recording
// fake. The engine never includes a window header.
//
// Threads: PostToUi may be called from any thread; everything else is called
// on the window thread only (the engine posts to get there).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dib/BitmapInfoHeader.h"

namespace quon::video {

enum class VideoIcon { kError, kInformation, kWarning };

// The progress dialog's end codes.
inline constexpr int kProgressEnded = 1;
inline constexpr int kProgressCancelled = 2;

class IVideoUi {
 public:
  virtual ~IVideoUi() = default;

  // Runs `call` on the window thread: at once when called there, else later,
  // in posting order. Calls still waiting when the page goes away are dropped.
  virtual void PostToUi(std::function<void()> call) = 0;

  // A message box owned by the page, or by no window at all.
  virtual void ShowMessage(const std::string& text, const std::string& title, VideoIcon icon,
                           bool ownerless = false) = 0;
  // A Yes/No question with the question icon; true for Yes.
  virtual bool AskYesNo(const std::string& text, const std::string& title) = 0;
  // The sheet's busy state (wait cursor, sheet disabled); balanced by the sheet.
  virtual void BeginBusy() = 0;
  virtual void EndBusy() = 0;

  // The page: source rate and length, the output-rate list, the database size,
  // the maximum-size text, the preview.
  virtual void ShowSourceInfo(const std::string& rate, const std::string& length) = 0;
  virtual void SetRateList(const std::vector<std::string>& entries, int selected) = 0;
  virtual void SetSizeText(const std::string& text) = 0;
  virtual std::string MaxSizeText() = 0;
  // Takes a 160 x 160 16-bit bitmap, rows bottom-up.
  virtual void ShowPreview(const BitmapInfoHeader& header, std::vector<std::uint16_t> pixels) = 0;
  virtual void ClearPreview() = 0;
  // Loads a file the way the page's Open does (busy state, names shown);
  // 0 or the open error, already reported.
  virtual int LoadVideo(const std::string& path, const std::string& fileName,
                        const std::string& extension) = 0;

  // The modal progress dialog: shown with the bar's range 0..maximum, it
  // returns its end code once EndProgressDialog ran (or kProgressCancelled).
  // It counts as modal from the call until its loop has ended; an end asked
  // for before its loop runs ends it as soon as it does. The other calls do
  // nothing while no dialog is shown.
  virtual int RunProgressDialog(std::int64_t maximum) = 0;
  virtual bool IsProgressModal() = 0;
  virtual void EndProgressDialog(int code) = 0;
  virtual void SetProgressCaption(const std::string& caption) = 0;
  virtual void SetProgressPosition(std::int64_t position) = 0;
  virtual void EnableStop(bool enabled) = 0;
};

}  // namespace quon::video

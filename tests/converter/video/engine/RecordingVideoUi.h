#pragma once
// A recording fake of the video engine's port. The thread that makes it
// plays the window thread: calls posted from there run at once, calls posted
// from the conversion thread wait in a queue that RunProgressDialog works
// through like a modal loop. Every call is recorded as one line of text.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "converter/video/engine/VideoUi.h"

namespace quon::video::test {

class RecordingVideoUi : public IVideoUi {
 public:
  RecordingVideoUi();

  // Recorded lines, e.g. "busy", "position 3", "caption Saving Velmora Video",
  // "box error Video Error: Failed to open ...", "dialog end 1", "idle".
  std::vector<std::string> Events() const;
  // The lines that start with `prefix`.
  std::vector<std::string> EventsStartingWith(const std::string& prefix) const;
  // The posted step in which the n-th line starting with `prefix` was
  // recorded (0 for direct calls); -1 when there is none.
  int StepOf(const std::string& prefix, int n = 0) const;
  void ClearEvents();
  // Runs the posted calls that are still queued (after a dialog ended).
  void RunPending();
  bool Busy() const { return busy_; }
  int PreviewsShown() const { return previews_; }

  // Scripted behaviour.
  std::string maxSize = "7168";
  std::function<bool()> answerYesNo = [] { return false; };
  // Run on the window thread after a position or a caption reached the dialog.
  std::function<void(std::int64_t)> onPosition;
  std::function<void(const std::string&)> onCaption;
  // The window thread holds back the first posted call while this says so,
  // so that the conversion runs ahead of it.
  std::function<bool()> holdFirstCallWhile;

  // IVideoUi
  void PostToUi(std::function<void()> call) override;
  void ShowMessage(const std::string& text, const std::string& title, VideoIcon icon, bool ownerless) override;
  bool AskYesNo(const std::string& text, const std::string& title) override;
  void BeginBusy() override;
  void EndBusy() override;
  void ShowSourceInfo(const std::string& rate, const std::string& length) override;
  void SetRateList(const std::vector<std::string>& entries, int selected) override;
  void SetSizeText(const std::string& text) override;
  std::string MaxSizeText() override { return maxSize; }
  void ShowPreview(const BitmapInfoHeader& header, std::vector<std::uint16_t> pixels) override;
  void ClearPreview() override;
  int LoadVideo(const std::string& path, const std::string& fileName, const std::string& extension) override;
  int RunProgressDialog(std::int64_t maximum) override;
  bool IsProgressModal() override { return modal_; }
  void EndProgressDialog(int code) override;
  void SetProgressCaption(const std::string& caption) override;
  void SetProgressPosition(std::int64_t position) override;
  void EnableStop(bool enabled) override;

 private:
  void Record(const std::string& line);
  bool RunOne(std::unique_lock<std::mutex>& lock);

  const std::thread::id windowThread_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::string> events_;
  std::vector<int> steps_;
  int step_ = 0;      // the posted call running now, 0 outside one
  int stepsRun_ = 0;
  bool modal_ = false;
  bool stopEnabled_ = true;
  int endCode_ = 0;
  bool busy_ = false;
  int previews_ = 0;
  bool lagged_ = false;
};

}  // namespace quon::video::test

/*
 * Acts as a fake UI for tests: it records each call as a text line and runs calls posted from
 * other threads on the thread that created it. UI methods call Record, which checks it is on that
 * window thread and stores the line with the number of the posted call running at the time, so
 * StepOf can tell which posted call caused an event. PostToUi runs window-thread calls at once and
 * queues the others. RunPending and the modal loop in RunProgressDialog empty the queue through
 * RunOne until EndProgressDialog clears the modal flag. One mutex guards the queue, events and
 * steps.
 */
#include "RecordingVideoUi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>

namespace quon::video::test {

RecordingVideoUi::RecordingVideoUi() : windowThread_(std::this_thread::get_id()) {}

void RecordingVideoUi::Record(const std::string& line) {
  // A wrong thread fails the expectation without aborting, so the line is still recorded.
  EXPECT_EQ(std::this_thread::get_id(), windowThread_) << "off the window thread: " << line;
  std::lock_guard lock(mutex_);
  events_.push_back(line);
  // steps_ runs alongside events_; step_ is nonzero only while RunOne is running a posted call.
  steps_.push_back(step_);
}

std::vector<std::string> RecordingVideoUi::Events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> RecordingVideoUi::EventsStartingWith(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const std::string& e : Events()) {
    if (e.rfind(prefix, 0) == 0) found.push_back(e);
  }
  return found;
}

int RecordingVideoUi::StepOf(const std::string& prefix, int n) const {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < events_.size(); ++i) {
    // n counts matches from zero, so n = 1 gives the step of the second matching event; the result
    // is -1 when there are too few matches.
    if (events_[i].rfind(prefix, 0) == 0 && n-- == 0) return steps_[i];
  }
  return -1;
}

void RecordingVideoUi::ClearEvents() {
  std::lock_guard lock(mutex_);
  events_.clear();
  steps_.clear();
}

void RecordingVideoUi::PostToUi(std::function<void()> call) {
  // Calls from the window thread run at once without the lock, so they can call Record themselves.
  if (std::this_thread::get_id() == windowThread_) {
    call();
    return;
  }
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(call));
  // Wakes the modal loop in RunProgressDialog, which waits on posted_.
  posted_.notify_all();
}

// Runs the first queued call with the lock released; false when none waits.
bool RecordingVideoUi::RunOne(std::unique_lock<std::mutex>& lock) {
  if (queue_.empty()) return false;
  // holdFirstCallWhile delays only the first call ever run, so a test can let other threads get
  // ahead of the UI. The lock is released while waiting so other threads can still post.
  if (!lagged_ && holdFirstCallWhile) {
    lagged_ = true;
    lock.unlock();
    while (holdFirstCallWhile()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.lock();
  }
  std::function<void()> call = std::move(queue_.front());
  queue_.pop_front();
  const int step = ++stepsRun_;
  step_ = step;
  // The call runs unlocked because it may record events or end the dialog, and both take the
  // mutex.
  lock.unlock();
  call();
  lock.lock();
  step_ = 0;
  return true;
}

void RecordingVideoUi::RunPending() {
  std::unique_lock lock(mutex_);
  while (RunOne(lock)) {
  }
}

int RecordingVideoUi::RunProgressDialog(std::int64_t maximum) {
  Record("dialog " + std::to_string(maximum));
  std::unique_lock lock(mutex_);
  modal_ = true;
  stopEnabled_ = true;
  // The result is kProgressCancelled unless EndProgressDialog sets another code.
  endCode_ = kProgressCancelled;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (modal_) {
    if (RunOne(lock)) continue;
    // The test fails only after 120 seconds with nothing queued, which stops a dialog that never
    // ends from blocking the test for good.
    if (posted_.wait_until(lock, deadline) == std::cv_status::timeout && queue_.empty()) {
      ADD_FAILURE() << "the progress dialog never ended";
      modal_ = false;
    }
  }
  return endCode_;
}

void RecordingVideoUi::EndProgressDialog(int code) {
  Record("dialog end " + std::to_string(code));
  std::lock_guard lock(mutex_);
  modal_ = false;
  endCode_ = code;
}

void RecordingVideoUi::ShowMessage(const std::string& text, const std::string& title, VideoIcon icon,
                                   bool ownerless) {
  const char* kind = icon == VideoIcon::kError ? "error" : icon == VideoIcon::kWarning ? "warning" : "info";
  Record(std::string("box ") + kind + (ownerless ? " ownerless " : " ") + title + ": " + text);
}

bool RecordingVideoUi::AskYesNo(const std::string& text, const std::string& title) {
  Record("ask " + title + ": " + text);
  const bool yes = answerYesNo();
  Record(yes ? "answer yes" : "answer no");
  return yes;
}

void RecordingVideoUi::BeginBusy() {
  Record("busy");
  busy_ = true;
}

void RecordingVideoUi::EndBusy() {
  Record("idle");
  busy_ = false;
}

void RecordingVideoUi::ShowSourceInfo(const std::string& rate, const std::string& length) {
  Record("source " + rate + " " + length);
}

void RecordingVideoUi::SetRateList(const std::vector<std::string>& entries, int selected) {
  std::ostringstream line;
  line << "rates";
  for (const std::string& e : entries) line << " [" << e << "]";
  line << " @" << selected;
  Record(line.str());
}

void RecordingVideoUi::SetSizeText(const std::string& text) { Record("size " + text); }

void RecordingVideoUi::ShowPreview(const BitmapInfoHeader& header, std::vector<std::uint16_t> pixels) {
  // Every preview must be 160 x 160 at 16 bits per pixel.
  EXPECT_EQ(header.biWidth, 160);
  EXPECT_EQ(header.biHeight, 160);
  EXPECT_EQ(header.biBitCount, 16);
  EXPECT_EQ(pixels.size(), 160u * 160u);
  ++previews_;
  Record("preview");
}

void RecordingVideoUi::ClearPreview() { Record("clear preview"); }

int RecordingVideoUi::LoadVideo(const std::string& path, const std::string& fileName,
                                const std::string& extension) {
  Record("load " + path + " " + fileName + " " + extension);
  return 0;
}

void RecordingVideoUi::SetProgressCaption(const std::string& caption) {
  // Progress updates made while no dialog is running are dropped and not recorded.
  if (!modal_) return;
  Record("caption " + caption);
  if (onCaption) onCaption(caption);
}

void RecordingVideoUi::SetProgressPosition(std::int64_t position) {
  if (!modal_) return;
  Record("position " + std::to_string(position));
  if (onPosition) onPosition(position);
}

void RecordingVideoUi::EnableStop(bool enabled) {
  if (!modal_) return;
  stopEnabled_ = enabled;
  Record(enabled ? "stop on" : "stop off");
}

}  // namespace quon::video::test

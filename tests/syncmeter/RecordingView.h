/*
 * A progress view that records SetRange, SetPosition and SetURL as strings such as "SetRange(10)"
 * and counts EndProgram separately. One mutex guards both the list and the count, because the
 * engine thread writes while the test thread reads. The condition variable lets WaitForEnd block
 * until the first EndProgram arrives or the time limit passes.
 */
#pragma once
// A progress view that writes down every call, for the engine's tests.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "syncmeter/IProgressView.h"

namespace quon::syncmeter::test {

class RecordingView : public IProgressView {
 public:
  void SetRange(int range) override { Add("SetRange(" + std::to_string(range) + ")"); }
  void SetPosition(int position) override { Add("SetPosition(" + std::to_string(position) + ")"); }
  void SetURL(std::string_view text) override { Add("SetURL(" + std::string(text) + ")"); }
  void EndProgram() override {
    std::lock_guard lock(mutex_);
    ++ends_;
    changed_.notify_all();
  }

  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int Ends() {
    std::lock_guard lock(mutex_);
    return ends_;
  }
  bool WaitForEnd(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate ignores wakeups from Add and spurious wakeups. The result is false if the
    // limit passes with no EndProgram.
    return changed_.wait_for(lock, limit, [this] { return ends_ > 0; });
  }

 private:
  void Add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  int ends_ = 0;
};

}  // namespace quon::syncmeter::test

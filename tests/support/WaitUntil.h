#pragma once
// Waiting for a condition another thread or process brings about, instead
// of sleeping for a time that a loaded machine may not keep: polls until it
// holds or the scaled limit has passed. A blocking call that has no limit
// of its own (a join, a pop) runs under a Watchdog, which ends the test with
// a message rather than letting it hang until ctest gives up.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/TimeScale.h"

namespace quon::testing {

// Whether done() came to hold within `limit` (scaled); never fails a test
// by itself.
inline bool Within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + Scaled(limit);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Within, failing the test with "`what` did not happen" on a time-out.
inline bool WaitUntil(const std::string& what, std::chrono::milliseconds limit, const std::function<bool()>& done) {
  if (Within(limit, done)) return true;
  ADD_FAILURE() << what << " did not happen within " << Scaled(limit).count() << " ms";
  return false;
}

// Ends the test binary when the scope it guards has not been left within
// the scaled limit: a hanging wait then fails at once, saying what hung.
class Watchdog {
 public:
  Watchdog(std::string what, std::chrono::milliseconds limit)
      : what_(std::move(what)), thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!left_.wait_for(lock, Scaled(limit), [this] { return done_; })) {
            std::fprintf(stderr, "%s did not return within %lld ms\n", what_.c_str(),
                         static_cast<long long>(Scaled(limit).count()));
            std::fflush(stderr);
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    left_.notify_one();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable left_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace quon::testing

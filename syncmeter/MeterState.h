#pragma once
// Flags shared by the window, the accept loop and the connection threads.

#include <atomic>

namespace quon::syncmeter {

struct MeterState {
  std::atomic<bool> stopRequested{false};  // Stop pressed: send CANCEL, then end
  std::atomic<bool> exiting{false};        // EXIT received: accept nothing more
  std::atomic<int> connectionCount{0};     // accepted so far; never lowered
};

}  // namespace quon::syncmeter

#pragma once
// Whether another thread of this process is asleep in the kernel, as one
// blocked on a full or empty queue is: what a test checks before it claims
// that a call waits, instead of sleeping and hoping the call got there.

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace quon::testing {

inline pid_t CurrentThreadId() { return ::gettid(); }

// True while thread `tid` of this process is in an interruptible sleep
// (state S in /proc/self/task/<tid>/stat); false once it runs or has ended.
inline bool ThreadAsleep(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The name in parentheses may hold spaces; the state follows the last ')'.
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

}  // namespace quon::testing

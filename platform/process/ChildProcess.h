#pragma once
// A program started with posix_spawn (never through a shell), optionally with
// its standard input and output on pipes. The parent's ends of the pipes are
// close-on-exec, so no later child inherits them.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/UniqueFd.h"

namespace quon::process {

struct SpawnOptions {
  bool pipeStdin = false;   // else the child shares ours
  bool pipeStdout = false;  // else the child shares ours
  // A program that outlives us: in a session of its own, its standard input,
  // output and error on /dev/null (no pipes), no other descriptor inherited,
  // every signal at its default and none blocked, whatever ours are.
  bool detached = false;
};

class ChildProcess {
 public:
  // Starts `program` with `args` (argv[1..]) and our environment. Empty with
  // errno set when it cannot start (missing, not executable, out of resources).
  static std::optional<ChildProcess> Spawn(const std::filesystem::path& program,
                                           const std::vector<std::string>& args,
                                           SpawnOptions options = {});

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child not reaped yet is handed to the late reaper, never waited for here.
  ~ChildProcess();

  pid_t Pid() const { return pid_; }
  // Our ends of the pipes (invalid when not asked for); closing them is ours.
  net::UniqueFd& StdinPipe() { return stdin_; }
  net::UniqueFd& StdoutPipe() { return stdout_; }

  // Waits up to `limit` for the child to end; true once it has been reaped.
  bool ReapWithin(std::chrono::milliseconds limit);
  bool Reaped() const { return pid_ < 0; }
  // The raw wait status once reaped.
  int WaitStatus() const { return status_; }
  // Sends a signal to this child only, while it has not been reaped.
  void Signal(int signal);

 private:
  ChildProcess() = default;
  // Closes our pipe ends and hands a child still running to the late reaper.
  void Release();
  pid_t pid_ = -1;
  int status_ = 0;
  net::UniqueFd stdin_;
  net::UniqueFd stdout_;
};

// Reaps, without waiting, children that outlived their ChildProcess; runs
// at every spawn, and may be called by anyone else too.
void ReapLateChildren();

}  // namespace quon::process

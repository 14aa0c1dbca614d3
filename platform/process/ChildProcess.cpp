/*
 * Starts programs with posix_spawn and tracks each child until it is reaped. Spawn fills one set
 * of file actions and attributes, adds either the detach setup or the pipe redirections, and on
 * success hands the pid and the parent's pipe ends to a ChildProcess. ReapWithin polls waitpid for
 * that pid. When an object is destroyed or overwritten while its child still runs, Release puts
 * the pid on a mutex-guarded list that ReapLateChildren prunes at the start of every Spawn. A pid
 * of -1 marks an object that has been reaped or moved from.
 */
#include "platform/process/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

extern char** environ;

namespace quon::process {
namespace {

// Guards latePids, which Release appends to and ReapLateChildren prunes.
std::mutex lateMutex;
std::vector<pid_t> latePids;

// Owns posix_spawn_file_actions_t for the length of one spawn.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Owns posix_spawnattr_t for the length of one spawn.
class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* Get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// Sets up a detached child: 0 or the error number of the step that failed.
int Detach(FileActions& actions, SpawnAttributes& attributes) {
  // Each step runs only if every earlier one returned 0, so the result is the first failure's
  // error number; these functions return errors instead of setting errno.
  int failed = posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (failed == 0) failed = posix_spawn_file_actions_addopen(actions.Get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (failed == 0) failed = posix_spawn_file_actions_addopen(actions.Get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Descriptors from 3 up are closed in the child, leaving it only the three /dev/null streams.
  if (failed == 0) failed = posix_spawn_file_actions_addclosefrom_np(actions.Get(), STDERR_FILENO + 1);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  if (failed == 0) failed = posix_spawnattr_setsigdefault(attributes.Get(), &all);
  if (failed == 0) failed = posix_spawnattr_setsigmask(attributes.Get(), &none);
  if (failed == 0) {
    failed = posix_spawnattr_setflags(attributes.Get(),
                                      POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  return failed;
}

struct Pipe {
  net::UniqueFd read;
  net::UniqueFd write;
};

std::optional<Pipe> MakePipe() {
  int fds[2];
  // Both ends get close-on-exec in the same call, so a child spawned by another thread in between
  // cannot inherit them; fds[0] is the read end.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  return Pipe{net::UniqueFd(fds[0]), net::UniqueFd(fds[1])};
}

}  // namespace

std::optional<ChildProcess> ChildProcess::Spawn(const std::filesystem::path& program,
                                                const std::vector<std::string>& args,
                                                SpawnOptions options) {
  ReapLateChildren();
  FileActions actions;
  SpawnAttributes attributes;
  if (options.detached) {
    // The detach actions close every descriptor from 3 up before any dup2 added below would run,
    // and that includes the pipe ends those dup2 actions copy from.
    if (options.pipeStdin || options.pipeStdout) {
      errno = EINVAL;
      return std::nullopt;
    }
    if (const int failed = Detach(actions, attributes); failed != 0) {
      errno = failed;
      return std::nullopt;
    }
  }
  std::optional<Pipe> in, out;
  // The child's ends are duplicated onto 0 and 1, which clears their
  // close-on-exec flag there; the originals still close at exec.
  if (options.pipeStdin) {
    // A failed pipe2 leaves its own errno; a pipe already made is closed when it goes out of
    // scope.
    if (!(in = MakePipe())) return std::nullopt;
    posix_spawn_file_actions_adddup2(actions.Get(), in->read.Get(), STDIN_FILENO);
  }
  if (options.pipeStdout) {
    if (!(out = MakePipe())) return std::nullopt;
    posix_spawn_file_actions_adddup2(actions.Get(), out->write.Get(), STDOUT_FILENO);
  }

  // argv[0] is the program path, followed by args; the strings outlive the posix_spawn call, and
  // argv ends with the null pointer exec needs.
  std::vector<std::string> argvStrings;
  argvStrings.push_back(program.string());
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn returns its error number rather than setting errno, hence the copy below.
  const int error = ::posix_spawn(&pid, argvStrings[0].c_str(), actions.Get(), attributes.Get(), argv.data(), environ);
  if (error != 0) {
    errno = error;
    return std::nullopt;
  }
  ChildProcess child;
  child.pid_ = pid;
  // Only our ends are kept. The child's ends still in `in` and `out` close when Spawn returns, so
  // our read of stdout sees end of file once the child closes its copy.
  if (in) child.stdin_ = std::move(in->write);
  if (out) child.stdout_ = std::move(out->read);
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(other.status_),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // Our own pipes and child are given up before the other's are taken over.
    Release();
    pid_ = std::exchange(other.pid_, -1);
    status_ = other.status_;
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { Release(); }

void ChildProcess::Release() {
  // Closing the pipes first lets a child reading our input see end of file.
  stdin_.Reset();
  stdout_.Reset();
  // A zero limit is one non-blocking check, so only a child still running reaches the list below.
  if (ReapWithin(std::chrono::milliseconds(0))) return;
  std::lock_guard lock(lateMutex);
  latePids.push_back(std::exchange(pid_, -1));
}

bool ChildProcess::ReapWithin(std::chrono::milliseconds limit) {
  if (pid_ < 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    // ECHILD means the pid is no longer ours to wait for, so it counts as reaped too.
    if (done == pid_ || (done < 0 && errno == ECHILD)) {
      status_ = status;
      pid_ = -1;
      return true;
    }
    // The deadline is checked after a try, so a zero limit still polls once; a 200 ms limit allows
    // about 21 tries, 10 ms apart.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ChildProcess::Signal(int signal) {
  // pid_ is -1 once reaped, so no signal goes to a pid that may since belong to another process.
  if (pid_ > 0) ::kill(pid_, signal);
}

void ReapLateChildren() {
  std::lock_guard lock(lateMutex);
  // A child still running (waitpid returns 0) stays on the list for the next call.
  std::erase_if(latePids, [](pid_t pid) {
    const pid_t done = ::waitpid(pid, nullptr, WNOHANG);
    return done == pid || (done < 0 && errno == ECHILD);
  });
}

}  // namespace quon::process

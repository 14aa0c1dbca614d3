#pragma once
// Crash tests for file writers: a child process runs a write and the kernel
// kills it, as kill -9 would, at its first call of a chosen system call (a
// seccomp filter, like `strace -e inject=fsync:signal=KILL`). Killed at the
// fsync, the writer's temporary is complete but not yet in place; killed at
// the rename, an unnamed temporary has just been given its name.

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/fs/TemporaryFiles.h"

namespace quon::testing {

#if defined(__x86_64__)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
#error "KilledWrite.h: add this machine's audit architecture"
#endif

// Named temporaries, as on file systems without unnamed files, for the life
// of the object.
class ScopedNamedTemporaries {
 public:
  explicit ScopedNamedTemporaries(bool named = true) { quon::fs::ForceNamedTemporariesForTesting(named); }
  ~ScopedNamedTemporaries() { quon::fs::ForceNamedTemporariesForTesting(false); }
  ScopedNamedTemporaries(const ScopedNamedTemporaries&) = delete;
  ScopedNamedTemporaries& operator=(const ScopedNamedTemporaries&) = delete;
};

struct KillPoint {
  const char* name;
  std::vector<long> syscalls;
};

inline const KillPoint kAtSync{"fsync", {SYS_fsync, SYS_fdatasync}};
inline const KillPoint kAtRename{"rename", {
#ifdef SYS_rename
                                               SYS_rename,
#endif
                                               SYS_renameat, SYS_renameat2}};
inline const KillPoint kAtLink{"link", {
#ifdef SYS_link
                                           SYS_link,
#endif
                                           SYS_linkat}};

// Runs `body` in a child that is killed at its first call of any of the
// point's system calls. Returns the child's wait status (it exits 0 when the
// body never made such a call, 99 when the filter could not be set up).
inline int RunKilledAt(const KillPoint& point, const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_DUMPABLE, 0);  // no core file for the kill
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (const long call : point.syscalls) {
      program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
      program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
      ::_exit(99);
    }
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

inline bool KilledByTheFilter(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS; }

// Every entry below `folder`, as paths relative to it.
inline std::set<std::string> ListTree(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    names.insert(std::filesystem::relative(entry.path(), folder).string());
  }
  return names;
}

// `write` (which must leave `folder` the same way each time it succeeds) is
// killed at each of `points` in a child, with unnamed temporaries and with
// the named ones of file systems without them, and then run here: the
// folder must hold exactly what a write leaves, no temporary.
inline void ExpectKilledWritesLeaveNothing(const std::filesystem::path& folder, const std::function<void()>& write,
                                           const std::vector<KillPoint>& points = {kAtSync, kAtRename}) {
  write();
  const std::set<std::string> expected = ListTree(folder);
  for (const bool named : {false, true}) {
    const ScopedNamedTemporaries mode(named);
    for (const KillPoint& point : points) {
      SCOPED_TRACE(std::string(named ? "named" : "unnamed") + " temporary, killed at " + point.name);
      const int status = RunKilledAt(point, write);
      EXPECT_TRUE(KilledByTheFilter(status)) << "wait status " << status;
      write();
      EXPECT_EQ(ListTree(folder), expected);
    }
  }
}

}  // namespace quon::testing

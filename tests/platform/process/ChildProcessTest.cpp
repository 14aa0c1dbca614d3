// Starting programs without a shell, their pipes, reaping, and where helper
// programs are found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/net/Tcp.h"
#include "platform/process/ChildProcess.h"
#include "platform/process/ProgramLocation.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TimeScale.h"
#include "tests/support/WaitUntil.h"

using namespace quon::process;
using std::chrono::milliseconds;

namespace {

// Reads until end of file or an error, so it blocks until every writer has closed the pipe.
std::string ReadAll(int fd) {
  std::string all;
  char buffer[256];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof(buffer))) > 0;) all.append(buffer, static_cast<std::size_t>(n));
  return all;
}

}  // namespace

TEST(ChildProcess, MissingProgramIsAnErrorNotAChild) {
  // A missing program gives no child and leaves ENOENT in errno; a file that is not executable
  // fails too.
  EXPECT_FALSE(ChildProcess::Spawn("/nonexistent/syncmeter", {}).has_value());
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(ChildProcess::Spawn("/etc/hostname", {}).has_value()) << "not executable";
}

TEST(ChildProcess, ArgumentsPassUnchangedAndStdoutComesThroughThePipe) {
  // No shell is involved, so double spaces, "$HOME" and ";" reach echo literally.
  auto child = ChildProcess::Spawn("/bin/echo", {"a  b", "$HOME", ";", "c"}, {.pipeStdout = true});
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(ReadAll(child->StdoutPipe().Get()), "a  b $HOME ; c\n");
  ASSERT_TRUE(child->ReapWithin(milliseconds(2000)));
  EXPECT_TRUE(WIFEXITED(child->WaitStatus()));
  EXPECT_EQ(WEXITSTATUS(child->WaitStatus()), 0);
}

TEST(ChildProcess, StdinPipeAndOurSocketsAreNotInherited) {
  // The child sees its stdin and stdout, but not our listening socket.
  quon::net::UniqueFd listener = quon::net::ListenLoopback(0, 1);
  const std::string fd = std::to_string(listener.Get());
  // The shell looks for the listener's descriptor number among its own open descriptors and prints
  // "leaked" only if it is there.
  auto child = ChildProcess::Spawn("/bin/sh", {"-c", "cat; test -e /proc/self/fd/" + fd + " && echo leaked"},
                                   {.pipeStdin = true, .pipeStdout = true});
  ASSERT_TRUE(child.has_value());
  ASSERT_EQ(::write(child->StdinPipe().Get(), "hello", 5), 5);
  // Closing our end gives cat end of file, so the script can finish.
  child->StdinPipe().Reset();
  EXPECT_EQ(ReadAll(child->StdoutPipe().Get()), "hello");
  EXPECT_TRUE(child->ReapWithin(milliseconds(2000)));
}

TEST(ChildProcess, AChildStillRunningIsReapedLater) {
  pid_t pid;
  {
    auto child = ChildProcess::Spawn("/bin/sleep", {"0.2"});
    ASSERT_TRUE(child.has_value());
    pid = child->Pid();
    // 20 ms is too short for a 0.2 second sleep, so the child is still running when dropped.
    EXPECT_FALSE(child->ReapWithin(milliseconds(20)));
  }
  // Ended, but left for the late reaper to collect: WNOWAIT only looks.
  ASSERT_TRUE(quon::testing::WaitUntil("the child's end", milliseconds(10000), [pid] {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
  }));
  ReapLateChildren();
  // Signal 0 only probes whether the process exists.
  EXPECT_EQ(::kill(pid, 0), -1) << "the zombie is gone";
  EXPECT_EQ(errno, ESRCH);
}

TEST(ProgramLocation, BesideUsFirstThenPathNeverTheCurrentFolder) {
  // The test binary itself is found beside our executable first; "sh" is found on the PATH, and an
  // unknown name gives an empty path.
  EXPECT_EQ(FindHelperProgram("platform_process_ChildProcessTest"), OwnExecutableFolder() / "platform_process_ChildProcessTest");
  EXPECT_EQ(FindHelperProgram("sh").filename(), "sh");
  EXPECT_TRUE(FindHelperProgram("no-such-helper-program").empty());
}

TEST(ChildProcess, ADetachedChildHasItsOwnSessionNullStdioAndDefaultSignals) {
  // What we leave set must not reach it: a blocked and an ignored signal,
  // and a descriptor without close-on-exec.
  sigset_t usr1, before;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  // Blocks SIGUSR1 in this thread; the old mask is restored right after the spawn.
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr1, &before), 0);
  struct sigaction ignore {}, hangup {};
  ignore.sa_handler = SIG_IGN;
  // Ignores SIGHUP and keeps the old action to put back after the spawn.
  ASSERT_EQ(::sigaction(SIGHUP, &ignore, &hangup), 0);
  // Numbered high, so that none of the shell's own descriptors takes its number.
  quon::net::UniqueFd zero(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
  // F_DUPFD does not copy close-on-exec, so this descriptor, numbered 100 or above, would be
  // inherited unless Spawn closes it.
  quon::net::UniqueFd open(::fcntl(zero.Get(), F_DUPFD, 100));
  ASSERT_TRUE(open.Valid());
  quon::testing::TempFolder folder;
  const std::string record = (folder / "record").string();
  // Read before the record is opened, which takes a descriptor of its own.
  const std::string script = "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); "
                             "err=$(readlink /proc/$$/fd/2); inherited=$(test -e /proc/$$/fd/" +
                             std::to_string(open.Get()) +
                             " && echo yes); { echo $in $out $err $inherited; cut -d' ' -f6 /proc/$$/stat; "
                             "grep -E '^Sig(Ign|Blk):' /proc/$$/status | cut -f2; } > '" + record + "'";
  auto child = ChildProcess::Spawn("/bin/sh", {"-c", script}, {.detached = true});
  ::sigaction(SIGHUP, &hangup, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ASSERT_TRUE(child.has_value());
  const pid_t pid = child->Pid();
  ASSERT_TRUE(child->ReapWithin(milliseconds(5000 * quon::testing::kTimeScale)));
  std::ifstream in(record);
  std::string descriptors, session, blocked, ignored;
  std::getline(in, descriptors);
  std::getline(in, session);
  std::getline(in, blocked);
  std::getline(in, ignored);
  EXPECT_EQ(descriptors, "/dev/null /dev/null /dev/null");
  // Field 6 of /proc/<pid>/stat is the session id; it equals the child's pid only if the child
  // leads its own session.
  EXPECT_EQ(session, std::to_string(pid));
  // No standard signal stays ignored (glibc keeps its own real-time ones).
  EXPECT_EQ(std::stoull(ignored, nullptr, 16) & 0x7FFFFFFF, 0u) << ignored;
  EXPECT_EQ(std::stoull(blocked, nullptr, 16), 0u) << blocked;

  // Asking for a pipe and detached together fails with EINVAL.
  EXPECT_FALSE(ChildProcess::Spawn("/bin/true", {}, {.pipeStdout = true, .detached = true}).has_value())
      << "a detached child has no pipes";
  EXPECT_EQ(errno, EINVAL);
}

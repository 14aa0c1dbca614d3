#include "platform/handoff/HandoffServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/handoff/UnixSocket.h"

namespace quon::handoff {
namespace {

// How often a watcher looks again when no change in the folder woke it
// (a lost event, or no inotify at all).
constexpr int kRecheckMs = 1000;
// A listener that does not even accept within this time counts as alive.
constexpr std::chrono::milliseconds kProbeTimeout{1000};

int BindAndListen(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd, 8) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

HandoffServer::~HandoffServer() { Stop(); }

HandoffServer::StartResult HandoffServer::Start(const std::filesystem::path& socketPath, Handler handler,
                                                ArgumentsHandler arguments, HandoffLock claimed) {
  Stop();
  if (socketPath.native().size() + 1 > sizeof(sockaddr_un{}.sun_path) ||
      !PrepareSocketFolder(socketPath.parent_path())) {
    return StartResult::kUnavailable;
  }
  path_ = socketPath;
  handler_ = std::move(handler);
  argumentsHandler_ = std::move(arguments);
  // A lock claimed earlier must be this very descriptor: a second one of
  // our own would find it taken.
  lockFd_ = claimed.Held() ? claimed.TakeDescriptor() : OpenLockFile(socketPath).Release();
  int pipeFds[2];
  if (lockFd_ < 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
    CloseAll();
    return StartResult::kUnavailable;
  }
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  // The socket's removal and the close of a lock (a program ending, even by
  // a crash) wake the watchers at once.
  folderEvents_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (folderEvents_ >= 0 &&
      ::inotify_add_watch(folderEvents_, socketPath.parent_path().c_str(),
                          IN_DELETE | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    CloseFd(folderEvents_);
  }
  const Claim claim = TryClaim();
  if (claim == Claim::kFailed) {
    CloseAll();
    return StartResult::kUnavailable;
  }
  thread_ = std::thread([this] { Serve(); });
  return claim == Claim::kClaimed ? StartResult::kListening : StartResult::kOtherInstance;
}

HandoffServer::Claim HandoffServer::TryClaim() {
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? Claim::kTaken : Claim::kFailed;
  // From here on only this program binds or removes the socket.
  if (BindOwnSocket()) return Claim::kClaimed;
  const int error = errno;
  ::flock(lockFd_, LOCK_UN);
  return error == EADDRINUSE ? Claim::kTaken : Claim::kFailed;
}

bool HandoffServer::BindOwnSocket() {
  int fd = BindAndListen(path_);
  if (fd < 0 && errno == EADDRINUSE) {
    const int probe = ConnectUnix(path_, kProbeTimeout);
    if (probe >= 0 || errno == EAGAIN) {
      // A program that does not take the lock serves it: never removed.
      if (probe >= 0) ::close(probe);
      errno = EADDRINUSE;
      return false;
    }
    if (errno != ECONNREFUSED) return false;
    // Nobody listens: a socket file left by a program that died.
    ::unlink(path_.c_str());
    fd = BindAndListen(path_);
  }
  if (fd < 0) return false;
  struct stat info {};
  if (::stat(path_.c_str(), &info) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(path_.c_str());
    errno = error;
    return false;
  }
  listenFd_ = fd;
  boundDevice_ = info.st_dev;
  boundInode_ = info.st_ino;
  listening_ = true;
  return true;
}

void HandoffServer::Release() {
  if (listenFd_ >= 0) {
    struct stat info {};
    if (::stat(path_.c_str(), &info) == 0 && info.st_dev == boundDevice_ && info.st_ino == boundInode_) {
      ::unlink(path_.c_str());
    }
    CloseFd(listenFd_);
    listening_ = false;
  }
  if (lockFd_ >= 0) ::flock(lockFd_, LOCK_UN);
}

void HandoffServer::Recheck() {
  if (listenFd_ < 0) {
    TryClaim();
    return;
  }
  struct stat info {};
  if (::stat(path_.c_str(), &info) == 0) {
    if (info.st_dev == boundDevice_ && info.st_ino == boundInode_) return;
    // Someone put another socket there: it is left alone, and so is the lock.
    CloseFd(listenFd_);
    listening_ = false;
    ::flock(lockFd_, LOCK_UN);
    return;
  }
  // Removed under us (we still hold the lock): bound again.
  CloseFd(listenFd_);
  listening_ = false;
  if (!BindOwnSocket()) ::flock(lockFd_, LOCK_UN);
}

void HandoffServer::Stop() {
  if (thread_.joinable()) {
    const char wake = 1;
    while (::write(wakeWrite_, &wake, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  Release();
  CloseAll();
}

void HandoffServer::CloseAll() {
  // Closing the lock file is what wakes the watchers.
  CloseFd(lockFd_);
  CloseFd(folderEvents_);
  CloseFd(wakeRead_);
  CloseFd(wakeWrite_);
}

void HandoffServer::Serve() {
  for (;;) {
    pollfd fds[3] = {{wakeRead_, POLLIN, 0}, {folderEvents_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
    const int ready = ::poll(fds, 3, kRecheckMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || fds[0].revents != 0) return;
    const bool folderChanged = fds[1].revents != 0;
    if (folderChanged) {
      char events[4096];
      while (::read(folderEvents_, events, sizeof(events)) > 0) {
      }
    }
    if ((fds[2].revents & POLLIN) != 0) {
      const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        ServeClient(client);
        ::close(client);
      }
    }
    if (folderChanged || ready == 0) Recheck();
  }
}

void HandoffServer::ServeClient(int fd) {
  if (PeerUid(fd) != static_cast<long>(::geteuid())) return;
  std::string line;
  if (!ReadLine(fd, line, kMaxLineBytes - 1, kReadTimeout)) {
    SendAll(fd, kReplyError);
    return;
  }
  const auto request = ParseRequest(line);
  bool taken = false;
  if (request && request->kind == HandoffRequest::Kind::kAddress) {
    taken = handler_ && handler_(request->address);
  } else if (request) {
    taken = argumentsHandler_ && argumentsHandler_(request->arguments);
  }
  SendAll(fd, taken ? kReplyOk : kReplyError);
}

}  // namespace quon::handoff

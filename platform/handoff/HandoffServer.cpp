#include "platform/handoff/HandoffServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/handoff/HandoffProtocol.h"
#include "platform/handoff/UnixSocket.h"

namespace quon::handoff {
namespace {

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

}  // namespace

HandoffServer::~HandoffServer() { Stop(); }

HandoffServer::StartResult HandoffServer::Start(const std::filesystem::path& socketPath,
                                                Handler handler) {
  Stop();
  if (socketPath.native().size() + 1 > sizeof(sockaddr_un{}.sun_path) ||
      !PrepareSocketFolder(socketPath.parent_path())) {
    return StartResult::kUnavailable;
  }
  int fd = BindAndListen(socketPath);
  if (fd < 0 && errno == EADDRINUSE) {
    const int probe = ConnectUnix(socketPath);
    if (probe >= 0) {
      ::close(probe);
      return StartResult::kOtherInstance;
    }
    if (errno != ECONNREFUSED) return StartResult::kUnavailable;
    // Nobody listens: a socket file left by an instance that died.
    ::unlink(socketPath.c_str());
    fd = BindAndListen(socketPath);
  }
  if (fd < 0) return StartResult::kUnavailable;

  struct stat info {};
  int pipeFds[2];
  if (::stat(socketPath.c_str(), &info) != 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
    ::close(fd);
    ::unlink(socketPath.c_str());
    return StartResult::kUnavailable;
  }
  listenFd_ = fd;
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  boundDevice_ = info.st_dev;
  boundInode_ = info.st_ino;
  path_ = socketPath;
  handler_ = std::move(handler);
  thread_ = std::thread([this] { Serve(); });
  return StartResult::kListening;
}

void HandoffServer::Stop() {
  if (listenFd_ < 0) return;
  const char wake = 1;
  while (::write(wakeWrite_, &wake, 1) < 0 && errno == EINTR) {
  }
  if (thread_.joinable()) thread_.join();
  struct stat info {};
  if (::stat(path_.c_str(), &info) == 0 && info.st_dev == boundDevice_ &&
      info.st_ino == boundInode_) {
    ::unlink(path_.c_str());
  }
  ::close(listenFd_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
  listenFd_ = wakeRead_ = wakeWrite_ = -1;
}

void HandoffServer::Serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[1].revents != 0)) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ServeClient(client);
    ::close(client);
  }
}

void HandoffServer::ServeClient(int fd) {
  if (PeerUid(fd) != static_cast<long>(::geteuid())) return;
  std::string line;
  if (!ReadLine(fd, line, kMaxLineBytes - 1, kReadTimeout)) {
    SendAll(fd, kReplyError);
    return;
  }
  const auto address = ParseRequestLine(line);
  const bool taken = address && handler_ && handler_(*address);
  SendAll(fd, taken ? kReplyOk : kReplyError);
}

}  // namespace quon::handoff

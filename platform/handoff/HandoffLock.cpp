#include "platform/handoff/HandoffLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/handoff/HandoffProtocol.h"

namespace quon::handoff {

HandoffLock::~HandoffLock() {
  // Closing the descriptor ends the lock and wakes the programs waiting on it.
  if (fd_ >= 0) ::close(fd_);
}

HandoffLock::HandoffLock(HandoffLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

HandoffLock& HandoffLock::operator=(HandoffLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

HandoffLock::Claim HandoffLock::TryClaim(const std::filesystem::path& socketPath) {
  if (fd_ >= 0) return Claim::kClaimed;
  if (!PrepareSocketFolder(socketPath.parent_path())) return Claim::kUnavailable;
  const std::filesystem::path lockPath = socketPath.parent_path() / kLockFileName;
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Claim::kUnavailable;
  int result = 0;
  while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (result != 0) {
    const bool taken = errno == EWOULDBLOCK;
    ::close(fd);
    return taken ? Claim::kTaken : Claim::kUnavailable;
  }
  fd_ = fd;
  return Claim::kClaimed;
}

int HandoffLock::TakeDescriptor() { return std::exchange(fd_, -1); }

}  // namespace quon::handoff

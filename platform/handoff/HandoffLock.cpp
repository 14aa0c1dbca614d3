#include "platform/handoff/HandoffLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/handoff/HandoffProtocol.h"

namespace quon::handoff {

HandoffLock::Claim HandoffLock::TryClaim(const std::filesystem::path& socketPath) {
  if (Held()) return Claim::kClaimed;
  if (!PrepareSocketFolder(socketPath.parent_path())) return Claim::kUnavailable;
  const std::filesystem::path lockPath = socketPath.parent_path() / kLockFileName;
  net::UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return Claim::kUnavailable;
  int result = 0;
  while ((result = ::flock(fd.Get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (result != 0) return errno == EWOULDBLOCK ? Claim::kTaken : Claim::kUnavailable;
  fd_ = std::move(fd);
  return Claim::kClaimed;
}

}  // namespace quon::handoff

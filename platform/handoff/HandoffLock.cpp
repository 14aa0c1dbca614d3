/*
 * Takes the one-converter lock without waiting, once the socket's folder is known to be ours
 * alone.
 */
#include "platform/handoff/HandoffLock.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/handoff/HandoffProtocol.h"

namespace quon::handoff {

HandoffLock::Claim HandoffLock::TryClaim(const std::filesystem::path& socketPath) {
  if (Held()) return Claim::kClaimed;
  if (!PrepareSocketFolder(socketPath.parent_path())) return Claim::kUnavailable;
  net::UniqueFd fd = OpenLockFile(socketPath);
  if (!fd) return Claim::kUnavailable;
  int result = 0;
  // The lock is retried only when a signal interrupted it. EWOULDBLOCK means another program holds
  // it; any other error means no lock can be had.
  while ((result = ::flock(fd.Get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (result != 0) return errno == EWOULDBLOCK ? Claim::kTaken : Claim::kUnavailable;
  fd_ = std::move(fd);
  return Claim::kClaimed;
}

}  // namespace quon::handoff

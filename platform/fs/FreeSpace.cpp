/*
 * Asks statvfs for the blocks an unprivileged user may still use and multiplies them by the
 * fragment size, or the block size when that is zero.
 */
#include "platform/fs/FreeSpace.h"

#include <sys/statvfs.h>

namespace quon::fs {

std::optional<std::uint64_t> AvailableBytes(const std::filesystem::path& folder) {
  struct statvfs space {};
  if (::statvfs(folder.c_str(), &space) != 0) return std::nullopt;
  const std::uint64_t block = space.f_frsize != 0 ? space.f_frsize : space.f_bsize;
  if (block == 0) return std::nullopt;
  return std::uint64_t{space.f_bavail} * block;
}

}  // namespace quon::fs

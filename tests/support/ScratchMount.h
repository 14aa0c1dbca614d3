#pragma once
// A small file system of a test's own, mounted at a folder and unmounted at
// the end (root only): a tmpfs, or a FAT image made by mkfs.vfat as on a
// memory card, mounted with the kernel's vfat when it has one, else through
// FUSE (fusefat). FillUp leaves it without a free block.

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace quon::testing {

class ScratchMount {
 public:
  enum class Kind { kTmpfs, kFat };

  // Mounts a file system of `kind` and `megabytes` at `work`/mount; Failure()
  // says why when it could not.
  ScratchMount(Kind kind, const std::filesystem::path& work, int megabytes) : path_(work / "mount") {
    if (::geteuid() != 0) {
      failure_ = "mounting a file system needs root";
      return;
    }
    std::filesystem::create_directories(path_);
    const std::string size = std::to_string(megabytes);
    if (kind == Kind::kTmpfs) {
      mounted_ = Shell("mount -t tmpfs -o size=" + size + "m tmpfs '" + path_.string() + "'");
      if (!mounted_) failure_ = "tmpfs cannot be mounted here";
      return;
    }
    const std::string image = (work / "card.img").string();
    if (!Shell("truncate -s " + size + "M '" + image + "' && mkfs.vfat '" + image + "'")) {
      failure_ = "mkfs.vfat (dosfstools, from scripts/install-deps.sh --tests) is missing";
      return;
    }
    // hard_remove: a file removed while open goes at once instead of
    // lingering as .fuse_hidden*.
    mounted_ = Shell("mount -t vfat -o loop '" + image + "' '" + path_.string() + "'") ||
               Shell("fusefat -o rw+,hard_remove '" + image + "' '" + path_.string() + "'");
    if (!mounted_) failure_ = "neither the kernel (vfat, loop devices) nor FUSE (fusefat) can mount a FAT image here";
  }
  ~ScratchMount() {
    if (mounted_) Shell("umount '" + path_.string() + "'");
  }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Failure() const { return failure_; }
  const std::filesystem::path& Path() const { return path_; }

  // Writes `name` until the file system has no block left; false when
  // blocks are still free. A full file system answers ENOSPC, fusefat EPERM.
  bool FillUp(const std::string& name) const {
    const int fd = ::open((path_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::vector<char> block(64 * 1024, 'x');
    for (std::size_t size = block.size(); size > 0;) {
      if (::write(fd, block.data(), size) < 0) size /= 2;  // the last blocks piece by piece
    }
    static_cast<void>(::fsync(fd));
    ::close(fd);
    struct statvfs space {};
    return ::statvfs(path_.c_str(), &space) == 0 && space.f_bavail == 0;
  }

 private:
  static bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }

  std::filesystem::path path_;
  bool mounted_ = false;
  std::string failure_;
};

}  // namespace quon::testing

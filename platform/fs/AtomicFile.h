#pragma once
// Atomic file output: bytes go to a temporary file in the target's folder,
// every write is checked, the file is synced, and only then renamed over the
// target. The file keeps the mode of the file it replaces; a new one gets
// 0666 & ~umask (the creation mask read at start-up when there was one). A failure at any step removes the temporary
// and leaves the old target as it was. The temporary is unnamed where the
// file system allows (TemporaryFiles.h) and gets a name, ".<target>.tmp" and
// ten random characters, only for the rename; elsewhere it has that name from
// the start. Either way a crash leaves no temporary that outlives the next
// write of the same target: that write removes the abandoned ones first.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>

namespace quon::fs {

class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  // Discards the temporary unless Commit succeeded.
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Removes what killed writers of `target` left, then creates the
  // temporary beside it with the mode the target has (or a new file gets).
  // False when it cannot be created (Error() holds the errno).
  [[nodiscard]] bool Open(const std::filesystem::path& target);

  // Gives the temporary, and so the target, exactly `mode`, whatever the
  // umask (a private settings file, or the mode of the file being replaced).
  // False when that cannot be done (errno says why); the writer stays usable,
  // so a caller to whom the mode is only a wish can go on.
  [[nodiscard]] bool SetMode(mode_t mode);

  // Appends bytes. False on any failed or short write; the writer then stays
  // failed and Commit refuses.
  [[nodiscard]] bool Write(std::span<const std::uint8_t> bytes);

  // Syncs the temporary, renames it over the target and closes it. False
  // when any step fails (the temporary is removed).
  [[nodiscard]] bool Commit();

  // Removes the temporary; the target is untouched.
  void Discard();

  // The errno of the first failure, 0 if none.
  int Error() const { return error_; }

 private:
  bool Fail(int error);

  int fd_ = -1;
  int error_ = 0;
  bool failed_ = false;
  std::filesystem::path target_;
  std::filesystem::path tempPath_;  // empty while the temporary is unnamed
};

// Reads the process umask once, for the mode of the files the writers make;
// call from main() before any thread starts (reading it means setting it).
// New files then get 0666 & ~umask, the way open() would have made them;
// without it they get what open() gives the temporary.
void RememberFileCreationMask();

// One-shot form. False when the file could not be written (the old target
// is then untouched); `error` (when given) receives the errno.
[[nodiscard]] bool WriteFileAtomically(const std::filesystem::path& target,
                                       std::span<const std::uint8_t> bytes, int* error = nullptr);

// Whether `target` can be replaced now: creates its temporary and removes it
// again, and, with `room`, finds that many bytes free in its file system
// (whole blocks, so at least one). 0, or the errno of the failure (ENOSPC
// for too little room).
int CheckReplaceable(const std::filesystem::path& target, std::uint64_t room = 0);

}  // namespace quon::fs

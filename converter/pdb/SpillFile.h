#pragma once
// The builder's spill file: a private file (mode 0600) in $TMP when that
// names an existing folder, else in the current folder, that has no name
// while it is in use, so no crash leaves it behind: an unnamed file where
// the file system allows, else a "~qcpXXXXXX" removed as soon as it is open.
// Closed, and so gone, on destruction. Every file record of one database
// lives in its own stretch of it. Positional I/O with 64-bit offsets: no
// shared seek position, and each call reports its own failure.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace quon {

class SpillFile {
 public:
  // The folder new spill files go into.
  static std::filesystem::path Folder();

  // Creates the file; false (errno set) when it cannot be made.
  bool Create();
  ~SpillFile();
  SpillFile() = default;
  SpillFile(const SpillFile&) = delete;
  SpillFile& operator=(const SpillFile&) = delete;

  // Takes the next `size` bytes at the end and makes them zeros. Returns
  // false when the file cannot grow; the stretch stays taken either way so
  // that later stretches never overlap it.
  bool Reserve(std::uint64_t size, std::uint64_t& start);

  // Exactly bytes.size() bytes at `offset`, or false.
  bool WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> bytes);

 private:
  int fd_ = -1;
  std::uint64_t end_ = 0;
};

}  // namespace quon

#pragma once
// The Install Aide over the HotSync desktop folder (HotSyncFolder.h): lists
// the HotSync users, finds their folders and queues a file for a user's next
// HotSync. Every call re-reads the users file, so users added meanwhile are
// seen at once. Thread-safe: it holds no mutable state besides the test hook.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace quon::hotsync {

// InstallFile results (negative); 0 or more means queued.
inline constexpr int kInstallNoUsers = -500;
inline constexpr int kInstallNoUsersFile = -503;
inline constexpr int kInstallCopyFailed = -504;
inline constexpr int kInstallBadUserName = -505;
inline constexpr int kInstallFileExists = -512;
inline constexpr int kInstallUserNotFound = -553;

// The reason shown to the user for a negative InstallFile result.
std::string InstallAideErrorText(int code);

class InstallAide {
 public:
  explicit InstallAide(std::filesystem::path root);

  const std::filesystem::path& Root() const { return root_; }

  // Number of users; 0 when there is no users file.
  int GetUserCount() const;
  // The index-th user's name in file order.
  std::optional<std::string> GetUserName(int index) const;
  std::optional<uint32_t> GetUserIDFromName(const std::string& name) const;
  std::optional<std::string> GetUserNameFromID(uint32_t id) const;
  // <root>/<folder> of the user (byte-exact name match).
  std::optional<std::filesystem::path> GetUserDirectory(const std::string& name) const;

  // Copies `file` into the user's install/ queue under its own name. The copy
  // is an unnamed file in the queue (or, where the file system has none,
  // staged in <root>/.tmp) that gets its name only when complete and never
  // replaces anything, so the queue never shows a partial file and a crash
  // leaves no copy behind for long. 0, or a code above.
  int InstallFile(const std::string& userName, const std::filesystem::path& file) const;

  // Tests replace the write call to inject failures (full disk and the like).
  using WriteCall = std::function<ssize_t(int fd, const void* data, size_t size)>;
  void SetWriteCallForTesting(WriteCall call) { write_ = std::move(call); }

 private:
  std::filesystem::path root_;
  WriteCall write_;
};

}  // namespace quon::hotsync

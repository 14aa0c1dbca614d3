/*
 * Finds a HotSync user's channel file by mapping the id to a user name and the name to a folder
 * through InstallAide. Reading is a capped whole-file read.
 */
#include "converter/channels/ChannelFiles.h"

#include "platform/fs/ReadFile.h"
#include "platform/hotsync/InstallAide.h"

namespace quon {

std::optional<std::filesystem::path> ChannelFilePath(const hotsync::InstallAide& aide,
                                                     std::uint32_t userId, std::string_view name) {
  const auto userName = aide.GetUserNameFromID(userId);
  // If either lookup fails, no path is returned.
  if (!userName) return std::nullopt;
  const auto folder = aide.GetUserDirectory(*userName);
  if (!folder) return std::nullopt;
  return *folder / std::string(name);
}

// Return codes are those of ReadFileCapped.
int ReadChannelFile(const std::filesystem::path& file, std::uintmax_t maxBytes, std::string& bytes) {
  return fs::ReadFileCapped(file, maxBytes, bytes);
}

}  // namespace quon

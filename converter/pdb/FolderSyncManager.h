#pragma once
// The Sync Manager over a HotSync user's folder: the "handheld" is
// <user folder>/handheld/, one <name>.pdb per database. A database is kept
// in memory while open and written atomically when it is closed, so the
// folder never shows a half-written database.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hotsync/SyncManager.h"

namespace quon::hotsync {

class FolderSyncManager final : public SyncManager {
 public:
  explicit FolderSyncManager(std::filesystem::path userFolder);
  ~FolderSyncManager() override;

  int CreateDatabase(std::uint32_t creator, std::uint32_t type, std::string_view name,
                     std::uint8_t& handle) override;
  int WriteAppInfoBlock(std::uint8_t handle, std::span<const std::uint8_t> block) override;
  int WriteRecord(std::uint8_t handle, std::span<const std::uint8_t> record) override;
  int CloseDatabase(std::uint8_t handle) override;

  // <user folder>/handheld
  std::filesystem::path HandheldFolder() const;

  // The file a database name maps to: the name shown as UTF-8, with path
  // separators and control characters replaced, so no name leaves the
  // handheld folder.
  std::filesystem::path FileFor(std::string_view name) const;

 private:
  struct OpenDatabase;
  std::filesystem::path userFolder_;
  std::map<std::uint8_t, std::unique_ptr<OpenDatabase>> open_;
};

}  // namespace quon::hotsync

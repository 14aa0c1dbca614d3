#pragma once
// The HotSync Sync Manager: writes a database straight onto the handheld.
// A writer calls CreateDatabase, then WriteAppInfoBlock only when the
// database has such a block, WriteRecord once per record in order, and
// CloseDatabase for every database it created, also after a failure.
//
// Results are 0 on success, else a nonzero code of the backend.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quon::hotsync {

class SyncManager {
 public:
  virtual ~SyncManager() = default;

  // Creates an empty database. `name` holds Windows-1252 bytes (at most 31);
  // `type` and `creator` are four-character codes held as 32-bit numbers
  // whose big-endian bytes spell the code. Fills `handle` on success.
  virtual int CreateDatabase(std::uint32_t creator, std::uint32_t type, std::string_view name,
                             std::uint8_t& handle) = 0;

  virtual int WriteAppInfoBlock(std::uint8_t handle, std::span<const std::uint8_t> block) = 0;

  // Appends one record; the handheld assigns its attributes and id.
  virtual int WriteRecord(std::uint8_t handle, std::span<const std::uint8_t> record) = 0;

  // Ends the database; the handle is then invalid.
  virtual int CloseDatabase(std::uint8_t handle) = 0;

  // Reads what the handheld reports about a database: `index` 0 asks about
  // the open database `handle`, n > 0 about its n-th database. A backend
  // that keeps no such information answers 0 with no bytes.
  virtual int ReadDatabaseInfo(std::uint8_t handle, std::uint16_t index, std::vector<std::uint8_t>& answer) {
    (void)handle;
    (void)index;
    answer.clear();
    return 0;
  }
};

// Backend codes.
inline constexpr int kSyncOk = 0;
inline constexpr int kSyncBadHandle = -1;
inline constexpr int kSyncTooManyOpen = -3;
inline constexpr int kSyncWriteFailed = -4;
inline constexpr int kSyncDatabaseFull = -5;

}  // namespace quon::hotsync

#pragma once
// A Sync Manager that records every call for tests, and can be told to fail
// one of them.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hotsync/SyncManager.h"

namespace quon::testing {

class RecordingSyncManager final : public hotsync::SyncManager {
 public:
  enum class Kind { Create, AppInfo, Record, Close, DatabaseInfo };

  struct Call {
    Kind kind;
    std::uint8_t handle = 0;
    std::uint32_t creator = 0;
    std::uint32_t type = 0;
    std::string name;
    std::vector<std::uint8_t> bytes;
  };

  // The handle CreateDatabase hands out.
  std::uint8_t nextHandle = 7;
  // Makes call number `failAt` (counted from 0 over all calls) return `failCode`.
  int failAt = -1;
  int failCode = -42;

  std::vector<Call> calls;
  // ReadDatabaseInfo's answers by index (none: an empty answer).
  std::map<std::uint16_t, std::vector<std::uint8_t>> databaseInfo;

  int CreateDatabase(std::uint32_t creator, std::uint32_t type, std::string_view name,
                     std::uint8_t& handle) override {
    calls.push_back({Kind::Create, 0, creator, type, std::string(name), {}});
    if (int rc = Result(); rc != 0) return rc;
    handle = nextHandle;
    calls.back().handle = handle;
    return 0;
  }
  int WriteAppInfoBlock(std::uint8_t handle, std::span<const std::uint8_t> block) override {
    calls.push_back({Kind::AppInfo, handle, 0, 0, {}, {block.begin(), block.end()}});
    return Result();
  }
  int WriteRecord(std::uint8_t handle, std::span<const std::uint8_t> record) override {
    calls.push_back({Kind::Record, handle, 0, 0, {}, {record.begin(), record.end()}});
    return Result();
  }
  int CloseDatabase(std::uint8_t handle) override {
    calls.push_back({Kind::Close, handle, 0, 0, {}, {}});
    return Result();
  }
  // The call records the index asked for in `type`.
  int ReadDatabaseInfo(std::uint8_t handle, std::uint16_t index, std::vector<std::uint8_t>& answer) override {
    calls.push_back({Kind::DatabaseInfo, handle, 0, index, {}, {}});
    const auto it = databaseInfo.find(index);
    answer = it != databaseInfo.end() ? it->second : std::vector<std::uint8_t>{};
    return Result();
  }

 private:
  int Result() const { return static_cast<int>(calls.size()) - 1 == failAt ? failCode : 0; }
};

}  // namespace quon::testing

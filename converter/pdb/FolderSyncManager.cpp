/*
 * Collects each database in memory between CreateDatabase and CloseDatabase, keyed by a one-byte
 * handle, and writes it as a .pdb file under the user folder's handheld directory when it is
 * closed. Records and the app-info block are copied in as they are written. CloseDatabase removes
 * the handle first, lays out the whole file and writes it in one atomic step. Each call returns a
 * kSync code instead of throwing.
 */
#include "converter/pdb/FolderSyncManager.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <system_error>

#include "converter/pdb/BigEndian.h"
#include "converter/pdb/PalmDatabaseFormat.h"
#include "platform/fs/AtomicFile.h"
#include "platform/text/Windows1252.h"

namespace quon::hotsync {

using namespace pdb_format;

// appInfo is empty when no block was written, and the layout then stores 0 as the app-info offset.
struct FolderSyncManager::OpenDatabase {
  std::string name;  // Windows-1252, at most 31 bytes
  std::uint32_t type = 0;
  std::uint32_t creator = 0;
  std::optional<std::vector<std::uint8_t>> appInfo;
  std::vector<std::vector<std::uint8_t>> records;
};

namespace {

// The database as the handheld would back it up: dates of now, entries with
// attribute 0 and unique ids 1, 2, ... in record order, the app-info block
// right after the entries.
std::optional<std::vector<std::uint8_t>> LayOut(const std::string& name, std::uint32_t type,
                                                std::uint32_t creator,
                                                const std::optional<std::vector<std::uint8_t>>& appInfo,
                                                const std::vector<std::vector<std::uint8_t>>& records) {
  // The sizes are summed in 64 bits so that large records cannot wrap before the comparison with
  // kMaxFileSize; with two records, entriesEnd is kHeaderSize plus 2 * kEntrySize.
  const std::uint64_t entriesEnd = kHeaderSize + kEntrySize * records.size();
  std::uint64_t total = entriesEnd + (appInfo ? appInfo->size() : 0);
  for (const auto& record : records) total += record.size();
  if (total > kMaxFileSize) return std::nullopt;

  std::vector<std::uint8_t> out(entriesEnd, 0);
  // At most kNameSize - 1 bytes are copied into a zeroed header, so the name field always ends in
  // a zero byte.
  std::memcpy(out.data() + kNameOffset, name.data(), std::min(name.size(), kNameSize - 1));
  const auto now = static_cast<std::uint32_t>(std::time(nullptr));
  be::Put32(out, kCreationDateOffset, now);
  be::Put32(out, kModificationDateOffset, now);
  be::Put32(out, kAppInfoOffsetOffset, appInfo ? static_cast<std::uint32_t>(entriesEnd) : 0);
  be::Put32(out, kTypeOffset, type);
  be::Put32(out, kCreatorOffset, creator);
  // WriteRecord stops accepting records at kMaxRecords, and that cap bounds this count.
  be::Put16(out, kRecordCountOffset, static_cast<std::uint16_t>(records.size()));
  // The first record starts after the entries and the app-info block; with a 100-byte block it
  // starts at entriesEnd + 100.
  std::uint64_t offset = entriesEnd + (appInfo ? appInfo->size() : 0);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const std::size_t entry = kHeaderSize + kEntrySize * i;
    be::Put32(out, entry + kEntryOffsetField, static_cast<std::uint32_t>(offset));
    // The 32-bit write of i + 1 fills the entry's attribute byte and unique id together; for the
    // first record the four bytes are 00 00 00 01.
    be::Put32(out, entry + kEntryAttributeField, static_cast<std::uint32_t>(i + 1));
    offset += records[i].size();
  }
  // The app-info block and then the records are appended in the order the offsets above were
  // counted, so every stored offset points at its data.
  out.reserve(static_cast<std::size_t>(total));
  if (appInfo) out.insert(out.end(), appInfo->begin(), appInfo->end());
  for (const auto& record : records) out.insert(out.end(), record.begin(), record.end());
  return out;
}

}  // namespace

FolderSyncManager::FolderSyncManager(std::filesystem::path userFolder)
    : userFolder_(std::move(userFolder)) {}

FolderSyncManager::~FolderSyncManager() = default;

std::filesystem::path FolderSyncManager::HandheldFolder() const { return userFolder_ / "handheld"; }

std::filesystem::path FolderSyncManager::FileFor(std::string_view name) const {
  // The name is cut to kNameSize - 1 bytes and at its first NUL, the same cut CreateDatabase
  // makes, and is then converted from Windows-1252 to UTF-8.
  const std::string_view bytes = name.substr(0, std::min(name.size(), kNameSize - 1));
  std::string file = Windows1252ToUtf8(bytes.substr(0, bytes.find('\0')));
  for (char& c : file) {
    const auto u = static_cast<unsigned char>(c);
    // Only '/', control characters and DEL become '_'; bytes of 0x80 and above are left alone, so
    // UTF-8 sequences survive. For example, "a/b" becomes "a_b.pdb".
    if (c == '/' || u < 0x20 || u == 0x7F) c = '_';
  }
  // An empty name still gives a file name: "_.pdb".
  if (file.empty()) file.push_back('_');
  // With the extension the name can be neither "." nor "..".
  file.append(".pdb");
  return HandheldFolder() / file;
}

int FolderSyncManager::CreateDatabase(std::uint32_t creator, std::uint32_t type,
                                      std::string_view name, std::uint8_t& handle) {
  std::error_code ec;
  // The folder is created on each call; a failure returns before any handle is taken.
  std::filesystem::create_directories(HandheldFolder(), ec);
  if (ec) return kSyncWriteFailed;
  // Handles are counted from 1, and the lowest free one is taken; 0 is never handed out, and when
  // 1 to 255 are all open the call fails with kSyncTooManyOpen.
  std::uint8_t free = 1;
  while (open_.contains(free)) {
    if (free == 0xFF) return kSyncTooManyOpen;
    ++free;
  }
  auto database = std::make_unique<OpenDatabase>();
  const std::string_view cut = name.substr(0, std::min(name.size(), kNameSize - 1));
  database->name.assign(cut.substr(0, cut.find('\0')));
  database->type = type;
  database->creator = creator;
  open_.emplace(free, std::move(database));
  handle = free;
  return kSyncOk;
}

int FolderSyncManager::WriteAppInfoBlock(std::uint8_t handle, std::span<const std::uint8_t> block) {
  auto it = open_.find(handle);
  if (it == open_.end()) return kSyncBadHandle;
  // A second block replaces the first; the last one written is the one laid out.
  it->second->appInfo.emplace(block.begin(), block.end());
  return kSyncOk;
}

int FolderSyncManager::WriteRecord(std::uint8_t handle, std::span<const std::uint8_t> record) {
  auto it = open_.find(handle);
  if (it == open_.end()) return kSyncBadHandle;
  OpenDatabase& database = *it->second;
  // Only the record count and the size of this one record are checked here; the file's total size
  // is checked in LayOut when the database is closed.
  if (database.records.size() >= kMaxRecords || record.size() > kMaxFileSize) {
    return kSyncDatabaseFull;
  }
  database.records.emplace_back(record.begin(), record.end());
  return kSyncOk;
}

int FolderSyncManager::CloseDatabase(std::uint8_t handle) {
  auto it = open_.find(handle);
  if (it == open_.end()) return kSyncBadHandle;
  // The handle is freed before the layout, so the in-memory database is dropped whatever the
  // result, and a later call with this handle returns kSyncBadHandle.
  std::unique_ptr<OpenDatabase> database = std::move(it->second);
  open_.erase(it);
  std::optional<std::vector<std::uint8_t>> image;
  try {
    image = LayOut(database->name, database->type, database->creator, database->appInfo,
                   database->records);
  } catch (const std::bad_alloc&) {
    // An allocation failure while building the file counts as a write failure, while LayOut
    // returning nothing means the total passed kMaxFileSize.
    return kSyncWriteFailed;
  }
  if (!image) return kSyncDatabaseFull;
  return fs::WriteFileAtomically(FileFor(database->name), *image) ? kSyncOk : kSyncWriteFailed;
}

}  // namespace quon::hotsync

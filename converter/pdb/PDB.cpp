/*
 * Implements the free functions over PDB. A database is made by PDB_new or PDB_parse and filled
 * through the record and app-info helpers. PDB_layout then sets the record count, offsets and
 * total size that PDB_serialize writes into a zero-filled buffer. Records sit in a std::list, so
 * pointers returned by the add and append functions stay valid while others are added or removed.
 * The handheld path skips the layout and streams the app-info block and records through the Sync
 * Manager instead. Sizes are summed in 64 bits and narrowed to 32 only after the total passes the
 * kMaxFileSize check.
 */
#include "converter/pdb/PDB.h"

#include <endian.h>

#include <cstring>
#include <ctime>
#include <iterator>
#include <new>
#include <string_view>

#include "converter/pdb/BigEndian.h"
#include "platform/hotsync/SyncManager.h"
#include "platform/log/Log.h"

namespace quon {

using namespace pdb_format;

namespace {

// Long names keep this many bytes before "...".
constexpr std::size_t kShortenedNameBytes = 28;
// Largest record or app-info block accepted, so that any single size fits a 32-bit field.
constexpr std::uint64_t kMaxPdbRecordSize = 0xFFFFFFFFu;

// Seconds since 1970 from std::time, truncated to 32 bits; stamped as both dates of every new,
// parsed or copied database.
std::uint32_t Now() { return static_cast<std::uint32_t>(std::time(nullptr)); }

// The name up to its first NUL, or all kNameSize bytes when a parsed image filled the field
// without one; strnlen never reads past the array.
std::string_view NameBytes(const PDB& pdb) {
  const char* name = reinterpret_cast<const char*>(pdb.name);
  return {name, ::strnlen(name, kNameSize)};
}

int SerializeToHandheld(PDB& pdb, hotsync::SyncManager* sync) {
  if (sync == nullptr) {
    log::DiagnosticF("PDB_serialize: no Sync Manager to write \"%.*s\" to\n",
                 static_cast<int>(NameBytes(pdb).size()), NameBytes(pdb).data());
    return -1;
  }
  std::uint8_t handle = 0;
  int rc = sync->CreateDatabase(pdb.creator, pdb.type, NameBytes(pdb), handle);
  if (rc != hotsync::kSyncOk) {
    log::DiagnosticF("PDB_serialize: creating \"%.*s\" on the handheld failed (%d)\n",
                 static_cast<int>(NameBytes(pdb).size()), NameBytes(pdb).data(), rc);
    return rc;
  }
  // The app-info block goes first and the records follow in list order; the loop condition stops
  // at the first failing write, and later records are not sent.
  if (pdb.appInfo) rc = sync->WriteAppInfoBlock(handle, *pdb.appInfo);
  for (auto it = pdb.records.begin(); rc == hotsync::kSyncOk && it != pdb.records.end(); ++it) {
    rc = sync->WriteRecord(handle, it->data);
  }
  // A created database is closed whatever happened to its writes.
  const int closeRc = sync->CloseDatabase(handle);
  // The first failure wins: a close error is reported only when every write succeeded.
  if (rc == hotsync::kSyncOk) rc = closeRc;
  if (rc != hotsync::kSyncOk) {
    log::DiagnosticF("PDB_serialize: writing \"%.*s\" to the handheld failed (%d)\n",
                 static_cast<int>(NameBytes(pdb).size()), NameBytes(pdb).data(), rc);
  }
  return rc;
}

}  // namespace

std::unique_ptr<PDB> PDB_new(const char* name, std::uint32_t type, std::uint32_t creator,
                             std::uint8_t option) {
  auto pdb = std::make_unique<PDB>();
  PDB_setName(*pdb, name);
  pdb->creationDate = pdb->modificationDate = Now();
  pdb->type = type;
  pdb->creator = creator;
  pdb->option = option;
  return pdb;
}

std::unique_ptr<PDB> PDB_parse(std::span<const std::uint8_t> image, std::uint8_t option) {
  if (image.size() < kHeaderSize) return nullptr;
  const std::size_t count = be::Get16(image, kRecordCountOffset);
  // 16-bit count: cannot overflow here.
  const std::size_t dataStart = kHeaderSize + kEntrySize * count;
  if (dataStart > image.size()) return nullptr;
  // An image from the wire may claim the one count the builder never makes.
  if (count > kMaxRecords) return nullptr;

  std::vector<std::uint32_t> offsets(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kHeaderSize + kEntrySize * i;
    offsets[i] = be::Get32(image, entry + kEntryOffsetField);
    // Each offset must lie inside the data area; an offset equal to the image size gives an empty
    // record.
    if (offsets[i] < dataStart || offsets[i] > image.size()) return nullptr;
    // Equal offsets are allowed and give empty records, because each record runs up to the next
    // offset.
    if (i > 0 && offsets[i] < offsets[i - 1]) return nullptr;
  }

  auto pdb = std::make_unique<PDB>();
  std::memcpy(pdb->name, image.data() + kNameOffset, kNameSize);
  pdb->creationDate = pdb->modificationDate = Now();
  pdb->type = be::Get32(image, kTypeOffset);
  pdb->creator = be::Get32(image, kCreatorOffset);
  pdb->option = option;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = kHeaderSize + kEntrySize * i;
    // The last record runs to the end of the image. Bytes between the entries and the first
    // offset, such as the image's own blocks, belong to no record.
    const std::size_t end = i + 1 < count ? offsets[i + 1] : image.size();
    PDBRecord& record = pdb->records.emplace_back();
    record.data.assign(image.begin() + offsets[i], image.begin() + end);
    record.entry.attribute = be::Get8(image, entry + kEntryAttributeField);
    // The same big-endian word holds the attribute in its top byte and the unique id in its low 24
    // bits.
    record.entry.uniqueId = be::Get32(image, entry + kEntryAttributeField) & 0x00FFFFFFu;
  }
  return pdb;
}

std::unique_ptr<PDB> PDB_copy(const PDB& pdb) {
  // Copy construction copies the list and every record's bytes, so the copy shares nothing with
  // pdb; only the dates change.
  auto copy = std::make_unique<PDB>(pdb);
  copy->creationDate = copy->modificationDate = Now();
  return copy;
}

void PDB_free(std::unique_ptr<PDB> pdb) {
  if (!pdb) return;
  while (!pdb->records.empty()) pdb->records.pop_back();
}

void PDB_setName(PDB& pdb, const char* name) {
  std::memset(pdb.name, 0, kNameSize);
  if (name == nullptr) return;
  const std::size_t length = ::strnlen(name, kNameSize);
  // A shorter name keeps at least one NUL after it from the memset; a longer one is cut to
  // kShortenedNameBytes followed by "...", and the bytes after those stay zero.
  if (length < kNameSize) {
    std::memcpy(pdb.name, name, length);
  } else {
    std::memcpy(pdb.name, name, kShortenedNameBytes);
    std::memcpy(pdb.name + kShortenedNameBytes, "...", 3);
  }
}

bool PDB_layout(PDB& pdb) {
  const std::size_t count = pdb.records.size();
  if (count > kMaxRecords) return false;
  pdb.recordCount = static_cast<std::uint16_t>(count);
  pdb.entriesSize = static_cast<std::uint32_t>(kEntrySize * count);
  std::uint64_t recordBytes = 0;
  for (const PDBRecord& record : pdb.records) recordBytes += record.data.size();
  pdb.totalRecordBytes = recordBytes;

  std::uint64_t start = kHeaderSize + pdb.entriesSize;
  if (pdb.appInfo) {
    // Rounds up to a multiple of 4: entries ending at 102 put the block at 104, and entries ending
    // at 104 leave it there.
    start = (start + 3) & ~std::uint64_t{3};
    pdb.appInfoOffset = static_cast<std::uint32_t>(start);
    start += pdb.appInfo->size();
  } else {
    pdb.appInfoOffset = 0;
  }
  pdb.totalSize = start + recordBytes;
  // Checked before the narrowing casts below, so every record offset, never above the total, fits
  // its 32-bit field.
  if (pdb.totalSize > kMaxFileSize) return false;

  std::uint64_t offset = start;
  for (PDBRecord& record : pdb.records) {
    record.entry.offset = static_cast<std::uint32_t>(offset);
    offset += record.data.size();
  }
  return true;
}

PDBRecord* PDB_addRecord(PDB& pdb, std::size_t size) {
  // The record is added before its bytes are allocated. If the allocation throws, it is removed
  // again so the list is unchanged, and the exception still reaches the caller.
  if (pdb.records.size() >= kMaxRecords || size > kMaxPdbRecordSize) return nullptr;
  PDBRecord& record = pdb.records.emplace_back();
  try {
    record.data.assign(size, 0);
  } catch (const std::bad_alloc&) {
    pdb.records.pop_back();
    throw;
  }
  return &record;
}

bool PDB_resizeRecord(PDBRecord& record, std::size_t size) {
  if (size > kMaxPdbRecordSize) return false;
  record.data.resize(size, 0);
  return true;
}

void PDB_removeRecord(PDB& pdb, PDBRecord* record) {
  // Linear search by address; a pointer that is not in this PDB leaves the list unchanged.
  for (auto it = pdb.records.begin(); it != pdb.records.end(); ++it) {
    if (&*it == record) {
      pdb.records.erase(it);
      return;
    }
  }
}

bool PDB_setRecordData(PDBRecord& record, const void* data, std::size_t n) {
  // Bytes beyond n keep their values; null data is accepted only when n is 0.
  if (n > record.data.size() || (data == nullptr && n != 0)) return false;
  if (n) std::memcpy(record.data.data(), data, n);
  return true;
}

bool PDB_setAppInfo(PDB& pdb, const void* data, std::size_t n) {
  // Null removes the block whatever n is. Non-null data with n of 0 gives an empty block, which
  // still makes PDB_layout align the record area.
  if (data == nullptr) {
    pdb.appInfo.reset();
    return true;
  }
  if (n > kMaxPdbRecordSize) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  pdb.appInfo.emplace(bytes, bytes + n);
  return true;
}

std::size_t PDB_countRecords(const PDB& pdb) { return pdb.records.size(); }

PDBRecord* PDB_appendRecordCopy(PDB& pdb, const PDBRecord& record) {
  // Checked before the call so a full PDB copies no bytes; PDB_appendRecord checks the size.
  if (pdb.records.size() >= kMaxRecords) return nullptr;
  return PDB_appendRecord(pdb, record.data);
}

PDBRecord* PDB_appendRecord(PDB& pdb, std::vector<std::uint8_t> data) {
  if (pdb.records.size() >= kMaxRecords || data.size() > kMaxPdbRecordSize) return nullptr;
  PDBRecord& record = pdb.records.emplace_back();
  record.data = std::move(data);
  return &record;
}

std::optional<std::vector<std::uint8_t>> PDB_serialize(PDB& pdb, hotsync::SyncManager* syncManager,
                                                       int* status) {
  // This path never calls PDB_layout, so the layout fields keep their previous values.
  if (pdb.option & kPdbOptionHandheld) {
    const int rc = SerializeToHandheld(pdb, syncManager);
    if (status) *status = rc;
    return std::nullopt;
  }
  if (!PDB_layout(pdb)) {
    log::DiagnosticF("PDB_serialize: \"%.*s\" is too large for a database file\n",
                 static_cast<int>(NameBytes(pdb).size()), NameBytes(pdb).data());
    if (status) *status = -1;
    return std::nullopt;
  }
  // Zero-filled, so the alignment padding, the header fields left unset and any unused bytes are
  // zero.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(pdb.totalSize), 0);
  std::memcpy(out.data() + kNameOffset, pdb.name, kNameSize);
  be::Put32(out, kCreationDateOffset, pdb.creationDate);
  be::Put32(out, kModificationDateOffset, pdb.modificationDate);
  be::Put32(out, kAppInfoOffsetOffset, pdb.appInfoOffset);
  be::Put32(out, kTypeOffset, pdb.type);
  be::Put32(out, kCreatorOffset, pdb.creator);
  be::Put16(out, kRecordCountOffset, pdb.recordCount);
  std::size_t entry = kHeaderSize;
  for (const PDBRecord& record : pdb.records) {
    be::Put32(out, entry + kEntryOffsetField, record.entry.offset);
    be::Put32(out, entry + kEntryAttributeField,
              (std::uint32_t{record.entry.attribute} << 24) | (record.entry.uniqueId & 0x00FFFFFFu));
    entry += kEntrySize;
  }
  if (pdb.appInfo && !pdb.appInfo->empty()) {
    std::memcpy(out.data() + pdb.appInfoOffset, pdb.appInfo->data(), pdb.appInfo->size());
  }
  for (const PDBRecord& record : pdb.records) {
    if (!record.data.empty()) {
      // Each record goes to the offset PDB_layout gave it; empty records are skipped because their
      // data() may be null.
      std::memcpy(out.data() + record.entry.offset, record.data.data(), record.data.size());
    }
  }
  if (status) *status = 0;
  return out;
}

// On a big-endian host these leave the value as it is; elsewhere they swap bytes, which also
// converts back.
std::uint16_t SwapBE16(std::uint16_t value) { return htobe16(value); }
std::uint32_t SwapBE32(std::uint32_t value) { return htobe32(value); }

}  // namespace quon

/*
 * Builds a Palm database in host order and converts to big-endian only on output. NewRecord and
 * AddRecord append records kept either in memory or in a spill file, which is made on the first
 * spilled record. A running byte total lets GetTotalSize answer without walking the records.
 * LayOutHeader places the entries, the optional gap, both blocks and then the records in order.
 * SerializeToMemory and WriteToFile emit that header, the two blocks and each record's bytes,
 * fetching each record with GetData and releasing it before the next.
 */
#include "converter/pdb/PalmDatabase.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "converter/pdb/BigEndian.h"
#include "converter/pdb/SpillFile.h"
#include "platform/fs/AtomicFile.h"

namespace quon {

using namespace pdb_format;

CPalmDatabase::CPalmDatabase(const char* name, std::uint32_t type, std::uint32_t creator,
                             std::uint8_t storageMode, std::uint8_t resourceFlag,
                             std::uint8_t gapFlag)
    : type_(type), creator_(creator), gap_(gapFlag != 0), storageMode_(storageMode) {
  if (name) SetName(name);
  if (resourceFlag) attributes_ |= kResourceAttribute;
}

CPalmDatabase::~CPalmDatabase() {
  // Last to first, before the spill file they live in goes away.
  while (!records_.empty()) records_.pop_back();
}

int CPalmDatabase::SetName(const char* name) {
  if (name == nullptr) return kPalmBadArgument;
  std::memset(name_, 0, sizeof name_);
  // At most kNameSize - 1 bytes are copied, so the last byte stays NUL from the memset; a longer
  // name is simply cut.
  const std::size_t length = ::strnlen(name, kNameSize - 1);
  std::memcpy(name_, name, length);
  return kPalmOk;
}

int CPalmDatabase::EnsureSpillFile() {
  if (spill_) return kPalmOk;
  try {
    auto spill = std::make_unique<SpillFile>();
    if (!spill->Create()) return kPalmCannotOpen;
    // spill_ is set only after Create succeeds, so a failure leaves it null and the next record
    // tries again.
    spill_ = std::move(spill);
  } catch (const std::bad_alloc&) {
    return kPalmNoMemory;
  }
  return kPalmOk;
}

CPalmRecord* CPalmDatabase::NewRecord(std::size_t size, int& status) {
  if (attributes_ & kResourceAttribute) {
    status = kPalmResourceDatabase;
    return nullptr;
  }
  if (size == 0 || size > kMaxRecordSize) {
    status = kPalmBadArgument;
    return nullptr;
  }
  // The count after adding this record must stay below kRecordCountLimit.
  if (records_.size() + 1 >= kRecordCountLimit) {
    status = kPalmFull;
    return nullptr;
  }
  try {
    // Reserving first means the push_back below cannot throw once the record exists, so a failure
    // leaves records_ and recordBytes_ as they were.
    records_.reserve(records_.size() + 1);
    std::unique_ptr<CPalmRecord> record;
    if (storageMode_ == kStorageMemory) {
      record = std::make_unique<CPalmMemoryRecord>(static_cast<std::uint32_t>(size));
    } else {
      if (int rc = EnsureSpillFile(); rc != kPalmOk) {
        status = rc;
        return nullptr;
      }
      record = std::make_unique<CPalmFileRecord>(*spill_, static_cast<std::uint32_t>(size));
    }
    if (int rc = record->GetError(); rc != kPalmOk) {
      status = rc;
      return nullptr;
    }
    records_.push_back(std::move(record));
    // Kept in step with records_ so that GetTotalSize stays constant time.
    recordBytes_ += size;
  } catch (const std::bad_alloc&) {
    status = kPalmNoMemory;
    return nullptr;
  }
  status = kPalmOk;
  return records_.back().get();
}

CPalmRecord* CPalmDatabase::AddRecord(std::size_t size, const void* data, int& status) {
  if (data == nullptr) {
    status = kPalmBadArgument;
    return nullptr;
  }
  CPalmRecord* record = NewRecord(size, status);
  if (record == nullptr) return nullptr;
  std::uint32_t cursor = 0;
  if (int rc = record->Write(cursor, static_cast<std::uint32_t>(size), data); rc != kPalmOk) {
    // The new record is the last one, so popping it and subtracting its size undoes NewRecord
    // exactly.
    records_.pop_back();
    recordBytes_ -= size;
    status = rc;
    return nullptr;
  }
  return record;
}

std::uint64_t CPalmDatabase::GetTotalSize() const {
  const bool resource = attributes_ & kResourceAttribute;
  std::uint64_t total = kHeaderSize + (resource ? kResourceEntrySize : kEntrySize) * records_.size();
  if (gap_) total += kGapSize;
  total += appInfo_.size() + sortInfo_.size();
  return total + recordBytes_;
}

std::vector<std::uint8_t> CPalmDatabase::LayOutHeader() const {
  // The header is laid out from a big-endian copy: the builder itself stays
  // in host order, so serialising twice gives the same bytes.
  const std::size_t n = records_.size();
  // The data area holds the app-info block, then the sort-info block, then the records; an empty
  // block gets offset 0 and takes no space.
  std::uint64_t dataStart = kHeaderSize + kEntrySize * n + (gap_ ? kGapSize : 0);
  const std::uint32_t appInfoOffset = appInfo_.empty() ? 0 : static_cast<std::uint32_t>(dataStart);
  dataStart += appInfo_.size();
  const std::uint32_t sortInfoOffset =
      sortInfo_.empty() ? 0 : static_cast<std::uint32_t>(dataStart);
  dataStart += sortInfo_.size();

  std::vector<std::uint8_t> out(kHeaderSize + kEntrySize * n + (gap_ ? kGapSize : 0), 0);
  std::memcpy(out.data() + kNameOffset, name_, kNameSize);
  be::Put16(out, kAttributesOffset, attributes_);
  be::Put16(out, kVersionOffset, version_);
  be::Put32(out, kCreationDateOffset, creationDate_);
  be::Put32(out, kModificationDateOffset, modificationDate_);
  be::Put32(out, kBackupDateOffset, backupDate_);
  be::Put32(out, kModificationNumberOffset, modificationNumber_);
  be::Put32(out, kAppInfoOffsetOffset, appInfoOffset);
  be::Put32(out, kSortInfoOffsetOffset, sortInfoOffset);
  be::Put32(out, kTypeOffset, type_);
  be::Put32(out, kCreatorOffset, creator_);
  be::Put32(out, kUniqueIdSeedOffset, uniqueIdSeed_);
  be::Put32(out, kNextRecordListOffset, nextRecordList_);
  be::Put16(out, kRecordCountOffset, static_cast<std::uint16_t>(n));

  std::uint64_t offset = dataStart;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t entry = kHeaderSize + kEntrySize * i;
    be::Put32(out, entry + kEntryOffsetField, static_cast<std::uint32_t>(offset));
    // Each entry's attribute and id word steps by kEntryIdStep from kFirstEntryAttributeAndId,
    // following the record index.
    be::Put32(out, entry + kEntryAttributeField,
              kFirstEntryAttributeAndId + kEntryIdStep * static_cast<std::uint32_t>(i));
    // Offsets are narrowed to 32 bits; both callers check GetTotalSize against kMaxFileSize before
    // calling here.
    offset += records_[i]->GetSize();
  }
  return out;
}

int CPalmDatabase::SerializeToMemory(std::vector<std::uint8_t>& out) {
  out.clear();
  const std::uint64_t total = GetTotalSize();
  if (total > kMaxFileSize) return kPalmFull;
  try {
    out = LayOutHeader();
    // Reserving the whole total up front keeps the inserts below from reallocating.
    out.reserve(static_cast<std::size_t>(total));
  } catch (const std::bad_alloc&) {
    out.clear();
    return kPalmNoMemory;
  }
  out.insert(out.end(), appInfo_.begin(), appInfo_.end());
  out.insert(out.end(), sortInfo_.begin(), sortInfo_.end());
  for (const auto& record : records_) {
    const std::uint8_t* data = nullptr;
    if (int rc = record->GetData(&data); rc != kPalmOk) {
      out.clear();
      return rc;
    }
    out.insert(out.end(), data, data + record->GetSize());
    // Released once copied, so the read-back bytes of a spilled record are not kept.
    record->ReleaseReadBack();
  }
  return kPalmOk;
}

int CPalmDatabase::WriteToFile(const std::filesystem::path& path) {
  if (path.empty()) return kPalmBadArgument;
  if (GetTotalSize() > kMaxFileSize) return kPalmFull;
  std::vector<std::uint8_t> header;
  try {
    header = LayOutHeader();
  } catch (const std::bad_alloc&) {
    return kPalmNoMemory;
  }
  fs::AtomicFileWriter file;
  if (!file.Open(path)) return kPalmCannotOpen;
  if (!file.Write(header) || !file.Write(appInfo_) || !file.Write(sortInfo_)) return kPalmFull;
  for (const auto& record : records_) {
    const std::uint8_t* data = nullptr;
    // Each early return skips Commit, which is the only call here that replaces the target.
    if (int rc = record->GetData(&data); rc != kPalmOk) return rc;
    const bool written = file.Write({data, record->GetSize()});
    // Released before the write result is checked, so a failed write does not keep the buffer.
    record->ReleaseReadBack();
    if (!written) return kPalmFull;
  }
  return file.Commit() ? kPalmOk : kPalmFull;
}

}  // namespace quon

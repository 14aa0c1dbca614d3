#pragma once
// CPalmDatabase builds one Palm OS database (.pdb) from records added one at
// a time and lays it out big-endian into memory or into a file. The image
// writer builds in memory and takes the buffer; the video encoder spills its
// records to a temporary file and writes the database to its target.
//
// Names are Windows-1252 bytes, taken as given: callers convert UTF-8 text
// first with quon::Utf8ToWindows1252. At most 31 bytes are kept (NUL padded,
// no "..."); a 1252 character is one byte, so the cut never splits one.
//
// Status codes: see PalmRecord.h (0, 1, 2, 6, 8, 200).
//
// Not thread-safe: one builder is used by one thread at a time; builders on
// different threads share nothing.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "converter/pdb/PalmDatabaseFormat.h"
#include "converter/pdb/PalmRecord.h"

namespace quon {

class SpillFile;

class CPalmDatabase {
 public:
  // Storage modes: records live in memory, or in the spill file, a private
  // file without a name (SpillFile.h) in $TMP when that names an existing
  // folder, else in the current folder; it is made on the first record and
  // goes with the builder, or with the process when that is killed.
  static constexpr std::uint8_t kStorageSpill = 0;
  static constexpr std::uint8_t kStorageMemory = 1;

  // `name` may be null (empty name). A nonzero `resourceFlag` makes a
  // resource database (attribute 0x0001), which accepts no records; a
  // nonzero `gapFlag` puts two zero bytes after the record entries.
  CPalmDatabase(const char* name, std::uint32_t type, std::uint32_t creator,
                std::uint8_t storageMode = kStorageMemory, std::uint8_t resourceFlag = 0,
                std::uint8_t gapFlag = 0);
  ~CPalmDatabase();
  CPalmDatabase(const CPalmDatabase&) = delete;
  CPalmDatabase& operator=(const CPalmDatabase&) = delete;

  // Appends a zero-filled record of 1..0xFFFF bytes and returns it (owned by
  // the database), or null with `status` set: 200 on a resource database,
  // 2 for a bad size, 8 when the database already holds 65,534 records or the
  // spill file cannot be extended, 6 when the spill file cannot be created
  // (the next call tries again), 1 when memory runs out. A failure leaves the
  // records unchanged.
  CPalmRecord* NewRecord(std::size_t size, int& status);

  // NewRecord, then writes all `size` bytes of `data` into it. 2 for null
  // data; a failing write removes the record again and gives its status.
  CPalmRecord* AddRecord(std::size_t size, const void* data, int& status);

  // Replaces the name (at most 31 bytes kept). 2 when `name` is null.
  int SetName(const char* name);

  // The whole file in `out` (replaced). 8 when it would pass 0xFFFFFFFF
  // bytes, 1 when memory runs out, or a record's read failure; `out` is then
  // empty.
  int SerializeToMemory(std::vector<std::uint8_t>& out);

  // Writes the whole file to `path` through a temporary file in the same
  // folder that is renamed over the target, so a failure leaves any old file
  // as it was and no temporary behind. 2 for an empty path, 6 when the
  // temporary cannot be created, 8 for a total above 0xFFFFFFFF (checked
  // before anything is written) or any write, flush, close or rename
  // failure, or a record's read failure. Holds one record's bytes in memory
  // at a time.
  int WriteToFile(const std::filesystem::path& path);

  // 78 + entry bytes + gap + both blocks + all record bytes, in 64 bits so
  // that a database too large for 32-bit offsets shows as such. Constant
  // time: the video engine asks after every frame.
  std::uint64_t GetTotalSize() const;

  std::size_t GetRecordCount() const { return records_.size(); }
  CPalmRecord* GetRecord(std::size_t index) const {
    return index < records_.size() ? records_[index].get() : nullptr;
  }

 private:
  // The header bytes and the record entries (everything before the blocks).
  std::vector<std::uint8_t> LayOutHeader() const;
  int EnsureSpillFile();

  // The 78-byte header's fields, in host order.
  std::uint8_t name_[pdb_format::kNameSize] = {};
  std::uint16_t attributes_ = 0;
  std::uint16_t version_ = 0;
  std::uint32_t creationDate_ = pdb_format::kBuilderDate;
  std::uint32_t modificationDate_ = pdb_format::kBuilderDate;
  std::uint32_t backupDate_ = 0;
  std::uint32_t modificationNumber_ = 0;
  std::uint32_t type_ = 0;
  std::uint32_t creator_ = 0;
  std::uint32_t uniqueIdSeed_ = 0;
  std::uint32_t nextRecordList_ = 0;

  // Nothing in the system fills these blocks; the layout still places them.
  std::vector<std::uint8_t> appInfo_;
  std::vector<std::uint8_t> sortInfo_;

  bool gap_ = false;
  std::uint8_t storageMode_ = kStorageMemory;
  std::unique_ptr<SpillFile> spill_;
  // Declared after the spill file so that records die first.
  std::vector<std::unique_ptr<CPalmRecord>> records_;
  std::uint64_t recordBytes_ = 0;  // the sum of the records' sizes
};

}  // namespace quon

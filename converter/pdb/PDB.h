#pragma once
// PDB: the plain, fully in-memory Palm database of the transfer code. It is
// created empty or parsed from a received database image, gets a document
// header as its app-info block, and is then serialised into one buffer in
// the standard layout or written to the handheld through the Sync Manager.
//
// Unlike CPalmDatabase, a PDB stamps its dates with the current time, gives
// new entries attribute 0 and unique id 0 (a parsed image keeps its own),
// 4-aligns its app-info block (80 + 8n) and shortens long names with "...".
//
// Names are Windows-1252 bytes, taken as given: callers convert UTF-8 text
// first with quon::Utf8ToWindows1252.
//
// Records have stable addresses for the life of their PDB (or until
// PDB_removeRecord), so callers may hold PDBRecord pointers.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "converter/pdb/PalmDatabaseFormat.h"

namespace quon {

namespace hotsync {
class SyncManager;
}

struct PDBEntry {
  std::uint32_t offset = 0;
  std::uint8_t attribute = 0;
  std::uint32_t uniqueId = 0;  // 24 bits
};

struct PDBRecord {
  std::vector<std::uint8_t> data;
  PDBEntry entry;
  std::uint32_t size() const { return static_cast<std::uint32_t>(data.size()); }
};

struct PDB {
  std::uint8_t name[pdb_format::kNameSize] = {};
  std::uint32_t creationDate = 0;      // seconds since 1970, host order
  std::uint32_t modificationDate = 0;  // same value as the creation date
  std::uint32_t appInfoOffset = 0;     // set by PDB_layout
  std::uint32_t type = 0;              // four-character code (FourCC)
  std::uint32_t creator = 0;
  std::uint16_t recordCount = 0;        // set by PDB_layout
  std::uint32_t entriesSize = 0;        // set by PDB_layout
  std::uint64_t totalRecordBytes = 0;   // set by PDB_layout
  std::uint64_t totalSize = 0;          // set by PDB_layout
  std::list<PDBRecord> records;
  std::optional<std::vector<std::uint8_t>> appInfo;
  // Bit 0: PDB_serialize writes to the handheld instead of into a buffer.
  std::uint8_t option = 0;
};

inline constexpr std::uint8_t kPdbOptionHandheld = 0x01;

// A new empty PDB: name by PDB_setName (null: empty), both dates now.
std::unique_ptr<PDB> PDB_new(const char* name, std::uint32_t type, std::uint32_t creator,
                             std::uint8_t option);

// A PDB from a database image. Null when the image is malformed: shorter
// than the header, entries beyond it, an offset before the data area or past
// the end, or offsets that go down. Name, type, creator and each entry's
// attribute and id are kept; dates are now; the option is the caller's; the
// image's own app-info and sort-info blocks are not taken over.
std::unique_ptr<PDB> PDB_parse(std::span<const std::uint8_t> image, std::uint8_t option);

// A copy of every part of the database, dated now as a new one is.
std::unique_ptr<PDB> PDB_copy(const PDB& pdb);

// Frees the PDB (its records from the last to the first).
void PDB_free(std::unique_ptr<PDB> pdb);

// Up to 31 bytes are kept, NUL padded; a longer name becomes its first 28
// bytes + "..." + NUL. Null gives an empty name.
void PDB_setName(PDB& pdb, const char* name);

// Computes the record count, entry offsets, app-info offset (0 without a
// block) and total size. False when the database cannot be laid out: more
// than 65,534 records or a total above 0xFFFFFFFF.
bool PDB_layout(PDB& pdb);

// Appends a zero-filled record of `size` bytes with a new entry (offset 0,
// attribute 0, id 0). Null at 65,534 records or for a size above 0xFFFFFFFF.
PDBRecord* PDB_addRecord(PDB& pdb, std::size_t size);

// New size, keeping the common prefix and zero-filling the rest. False for a
// size above 0xFFFFFFFF.
bool PDB_resizeRecord(PDBRecord& record, std::size_t size);

// Unlinks and frees `record`, which must belong to `pdb`.
void PDB_removeRecord(PDB& pdb, PDBRecord* record);

// Copies n bytes to the start of the record. False, copying nothing, when
// n exceeds the record's size.
bool PDB_setRecordData(PDBRecord& record, const void* data, std::size_t n);

// Replaces the app-info block with a copy of n bytes; null data removes it.
// False (block unchanged) for n above 0xFFFFFFFF.
bool PDB_setAppInfo(PDB& pdb, const void* data, std::size_t n);

std::size_t PDB_countRecords(const PDB& pdb);

// Appends a record holding a copy of `record` (of any PDB). Null at 65,534
// records.
PDBRecord* PDB_appendRecordCopy(PDB& pdb, const PDBRecord& record);

// Appends a record that takes over `data`. Null (and `data` dropped) at
// 65,534 records or for a size above 0xFFFFFFFF.
PDBRecord* PDB_appendRecord(PDB& pdb, std::vector<std::uint8_t> data);

// Option bit 0 clear: returns the whole file image; nullopt when it cannot
// be laid out (see PDB_layout).
// Option bit 0 set: writes the database to the handheld through
// `syncManager` (create, app-info block when there is one, each record in
// order, close) and returns nullopt. It stops at the first failing call but
// still closes a created database. `*status` (when given) receives 0 on
// success, else a nonzero code (the Sync Manager's, or -1 when no Sync
// Manager was given or the database cannot be laid out); failures are also
// logged on stderr.
std::optional<std::vector<std::uint8_t>> PDB_serialize(PDB& pdb,
                                                       hotsync::SyncManager* syncManager = nullptr,
                                                       int* status = nullptr);

// Host order to and from big-endian.
std::uint16_t SwapBE16(std::uint16_t value);
std::uint32_t SwapBE32(std::uint32_t value);

}  // namespace quon

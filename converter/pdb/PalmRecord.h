#pragma once
// A record of a CPalmDatabase: a bounded byte stream of fixed size. Its writer
// fills it through a cursor that the caller holds; the serialiser reads it
// back whole. CPalmMemoryRecord keeps the bytes on the heap; CPalmFileRecord
// keeps them in the database's spill file, so that a database of many large
// records (video) does not stay in memory.
//
// Status codes, shared with CPalmDatabase:
//   0   success
//   1   memory could not be allocated
//   2   bad argument or range (null source, occupied or null out pointer,
//       length 0, a range not inside the record)
//   6   the spill file or the output temporary could not be created
//   8   too many records, or any spill or output I/O failure
//   200 NewRecord on a resource database

#include <cstdint>
#include <memory>
#include <vector>

namespace quon {

inline constexpr int kPalmOk = 0;
inline constexpr int kPalmNoMemory = 1;
inline constexpr int kPalmBadArgument = 2;
inline constexpr int kPalmCannotOpen = 6;
inline constexpr int kPalmFull = 8;  // too many records, or an I/O failure
inline constexpr int kPalmResourceDatabase = 200;

class SpillFile;

class CPalmRecord {
 public:
  explicit CPalmRecord(std::uint32_t size) : size_(size) {}
  virtual ~CPalmRecord() = default;
  CPalmRecord(const CPalmRecord&) = delete;
  CPalmRecord& operator=(const CPalmRecord&) = delete;

  // 0, or the failure that the record's construction or a spill operation
  // left (1 or 8). A record with an error is not added to a database.
  int GetError() const { return error_; }
  std::uint32_t GetSize() const { return size_; }

  // Stores a pointer to the whole record in *out; *out must be null on entry
  // (else 2). A memory record's pointer lives as long as the record; a file
  // record's read-back buffer until its next GetData/GetRange or
  // ReleaseReadBack.
  virtual int GetData(const std::uint8_t** out) = 0;

  // As GetData, for bytes [offset, offset + length). 2 unless
  // length > 0 and the range lies inside the record.
  virtual int GetRange(std::uint32_t offset, std::uint32_t length, const std::uint8_t** out) = 0;

  // Copies `length` bytes from `source` to `position` and advances the
  // cursor by `length`. 2 (nothing written, cursor unchanged) for a null
  // source, length 0, or a range not inside the record; a file record gives
  // 8 when the spill write fails.
  virtual int Write(std::uint32_t& position, std::uint32_t length, const void* source) = 0;

  // Stores one byte at `position` and advances the cursor; 2 at or past the end.
  virtual int WriteByte(std::uint32_t& position, std::uint8_t byte) = 0;

  // Frees a file record's read-back buffer; pointers from GetData/GetRange
  // then dangle. Nothing for a memory record.
  virtual void ReleaseReadBack() {}

 protected:
  // True when [position, position + length) lies inside the record, written
  // so that it cannot wrap.
  bool RangeInside(std::uint32_t position, std::uint32_t length) const {
    return length != 0 && position < size_ && length <= size_ - position;
  }

  int error_ = kPalmOk;
  const std::uint32_t size_;
};

class CPalmMemoryRecord final : public CPalmRecord {
 public:
  // Zero-filled; GetError() is 1 when the bytes cannot be allocated.
  explicit CPalmMemoryRecord(std::uint32_t size);

  int GetData(const std::uint8_t** out) override;
  int GetRange(std::uint32_t offset, std::uint32_t length, const std::uint8_t** out) override;
  int Write(std::uint32_t& position, std::uint32_t length, const void* source) override;
  int WriteByte(std::uint32_t& position, std::uint8_t byte) override;

 private:
  std::vector<std::uint8_t> bytes_;
};

class CPalmFileRecord final : public CPalmRecord {
 public:
  // Takes the next `size` bytes at the end of `spill` (which must outlive the
  // record) and zero-fills them; GetError() is 8 when that fails.
  CPalmFileRecord(SpillFile& spill, std::uint32_t size);

  int GetData(const std::uint8_t** out) override;
  int GetRange(std::uint32_t offset, std::uint32_t length, const std::uint8_t** out) override;
  int Write(std::uint32_t& position, std::uint32_t length, const void* source) override;
  int WriteByte(std::uint32_t& position, std::uint8_t byte) override;
  void ReleaseReadBack() override;

  // Position of the record's first byte in the spill file.
  std::uint64_t GetStart() const { return start_; }

 private:
  SpillFile& spill_;
  std::uint64_t start_ = 0;
  std::vector<std::uint8_t> readBack_;
};

}  // namespace quon

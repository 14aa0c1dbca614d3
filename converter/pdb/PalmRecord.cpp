/*
 * Implements the two stores behind CPalmRecord: a zero-filled heap vector, and a stretch of the
 * database's spill file. Both check every range with RangeInside before touching a byte, so a
 * refused call leaves the cursor where it was. A file record turns any spill failure into 8 and
 * also records it in error_. Its reads copy into one read-back buffer that each new read replaces.
 */
#include "converter/pdb/PalmRecord.h"

#include <cstring>
#include <new>

#include "converter/pdb/SpillFile.h"

namespace quon {

// ---- CPalmMemoryRecord ----------------------------------------------------

CPalmMemoryRecord::CPalmMemoryRecord(std::uint32_t size) : CPalmRecord(size) {
  try {
    // Allocation failure is caught here rather than thrown, so the caller must check GetError()
    // before using the record.
    bytes_.assign(size, 0);
  } catch (const std::bad_alloc&) {
    error_ = kPalmNoMemory;
  }
}

int CPalmMemoryRecord::GetData(const std::uint8_t** out) {
  // The pointer is into bytes_, so it stays valid as long as the record does.
  if (out == nullptr || *out != nullptr) return kPalmBadArgument;
  *out = bytes_.data();
  return kPalmOk;
}

int CPalmMemoryRecord::GetRange(std::uint32_t offset, std::uint32_t length,
                                const std::uint8_t** out) {
  if (out == nullptr || *out != nullptr || !RangeInside(offset, length)) return kPalmBadArgument;
  *out = bytes_.data() + offset;
  return kPalmOk;
}

// Example: size 16, position 10, length 5 copies bytes 10..14 and leaves the cursor at 15; length
// 7 is refused and the cursor stays at 10.
int CPalmMemoryRecord::Write(std::uint32_t& position, std::uint32_t length, const void* source) {
  if (source == nullptr || !RangeInside(position, length)) return kPalmBadArgument;
  std::memcpy(bytes_.data() + position, source, length);
  position += length;
  return kPalmOk;
}

int CPalmMemoryRecord::WriteByte(std::uint32_t& position, std::uint8_t byte) {
  if (position >= size_) return kPalmBadArgument;
  bytes_[position] = byte;
  ++position;
  return kPalmOk;
}

// ---- CPalmFileRecord ------------------------------------------------------

CPalmFileRecord::CPalmFileRecord(SpillFile& spill, std::uint32_t size)
    : CPalmRecord(size), spill_(spill) {
  // Reserve keeps the stretch taken even when it fails, so a failed record never lets a later
  // record overlap its bytes.
  if (!spill_.Reserve(size, start_)) error_ = kPalmFull;
}

int CPalmFileRecord::GetData(const std::uint8_t** out) {
  if (size_ == 0) {
    if (out == nullptr || *out != nullptr) return kPalmBadArgument;
    ReleaseReadBack();
    *out = readBack_.data();
    return kPalmOk;
  }
  return GetRange(0, size_, out);
}

int CPalmFileRecord::GetRange(std::uint32_t offset, std::uint32_t length,
                              const std::uint8_t** out) {
  if (out == nullptr || *out != nullptr || !RangeInside(offset, length)) return kPalmBadArgument;
  // The old buffer is freed first, so pointers from an earlier read dangle from here on, even if
  // this read fails.
  ReleaseReadBack();
  try {
    readBack_.resize(length);
  } catch (const std::bad_alloc&) {
    return kPalmNoMemory;
  }
  // Reading past the spill file's end counts as a failure too, and marks the record with 8.
  if (!spill_.ReadAt(start_ + offset, readBack_)) {
    ReleaseReadBack();
    error_ = kPalmFull;
    return kPalmFull;
  }
  *out = readBack_.data();
  return kPalmOk;
}

int CPalmFileRecord::Write(std::uint32_t& position, std::uint32_t length, const void* source) {
  if (source == nullptr || !RangeInside(position, length)) return kPalmBadArgument;
  if (!spill_.WriteAt(start_ + position,
                      {static_cast<const std::uint8_t*>(source), length})) {
    error_ = kPalmFull;
    return kPalmFull;
  }
  position += length;
  return kPalmOk;
}

int CPalmFileRecord::WriteByte(std::uint32_t& position, std::uint8_t byte) {
  if (position >= size_) return kPalmBadArgument;
  // Each byte costs one positional write to the spill file.
  if (!spill_.WriteAt(start_ + position, {&byte, 1})) {
    error_ = kPalmFull;
    return kPalmFull;
  }
  ++position;
  return kPalmOk;
}

void CPalmFileRecord::ReleaseReadBack() { std::vector<std::uint8_t>().swap(readBack_); }

}  // namespace quon

#pragma once
// LzCompress: the "High Compression" codec of image and video databases. A
// greedy LZ77 search with one step of lazy matching, written as a plain LZO1X
// token stream so the handheld restores it with a standard LZO1X decoder.
// The search rules are fixed: the same input always gives the same bytes,
// and those bytes are part of the stored file formats.
//
// With the header, the stream is preceded by 00 06 00 04 and a 32-bit
// big-endian check value (a CRC-32 register over the match lengths and
// literal counts, as little-endian 16-bit values, not inverted).

#include <cstddef>
#include <cstdint>

namespace quon {

// Bytes of work area one call needs (hash chains and the pair table).
inline constexpr std::size_t kLzWorkAreaSize = 730000;

// Results below zero; never a length.
inline constexpr int kLzNoWorkArea = -1;       // the work area cannot be allocated
inline constexpr int kLzCapacityExceeded = -2; // the output does not fit dstCapacity
inline constexpr int kLzInternalError = -3;    // a token no rule should produce

// Largest output of LzCompress for L source bytes, header and end marker
// included. Callers size the destination with it.
constexpr std::size_t LzBound(std::size_t L) { return L + L / 7 + 24; }

// Compresses src[0, L) into dst. `work` is null (the call allocates its own)
// or kLzWorkAreaSize bytes with any contents, which the call overwrites as
// it needs; a caller may reuse one work area across calls but not share it
// between threads at once.
// `noHeader` leaves out the 8-byte header. Returns the number of bytes
// written, or kLzNoWorkArea, kLzCapacityExceeded (nothing is written at or
// beyond dst + dstCapacity; also for L above INT_MAX or a null buffer with a
// nonzero size), or kLzInternalError. Safe to call from several threads at
// once, each with its own work area.
int LzCompress(const std::uint8_t* src, std::uint8_t* dst, std::size_t L,
               std::size_t dstCapacity, void* work, bool noHeader);

// A work area of kLzWorkAreaSize bytes that belongs to the calling thread
// and lives as long as it: for threads that compress one block after
// another (the engines' workers), which would otherwise map and fault in a
// fresh area for each. Throws std::bad_alloc.
void* LzThreadWorkArea();

}  // namespace quon

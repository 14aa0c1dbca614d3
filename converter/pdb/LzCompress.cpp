#include "converter/pdb/LzCompress.h"

#include "converter/pdb/LzMatchFinder.h"
#include "platform/log/Log.h"

#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace quon {
namespace {

// Reflected CRC-32 (polynomial 0xEDB88320), built at compile time so that
// concurrent first calls have nothing to race on.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr auto kCrcTable = MakeCrcTable();

constexpr std::size_t kWindow = 0x7FFF;
constexpr std::size_t kNoInsertLength = 80;  // longer matches skip insertion
constexpr std::size_t kFirstRunMax = 238;

// Bounded writer: every byte is checked against the capacity, so a short
// destination is reported instead of overrun.
class Output {
 public:
  Output(std::uint8_t* dst, std::size_t capacity) : dst_(dst), capacity_(capacity) {}

  bool Byte(unsigned value) {
    if (size_ >= capacity_) return false;
    dst_[size_++] = static_cast<std::uint8_t>(value);
    return true;
  }
  bool Bytes(const std::uint8_t* src, std::size_t n) {
    if (n > capacity_ - size_) return false;
    if (n != 0) std::memcpy(dst_ + size_, src, n);
    size_ += n;
    return true;
  }
  // The LZO1X length extension: zero bytes for each 255, then the rest.
  bool Extension(std::size_t v) {
    while (v > 255) {
      if (!Byte(0)) return false;
      v -= 255;
    }
    return Byte(static_cast<unsigned>(v));
  }
  void Patch32BE(std::size_t at, std::uint32_t v) {
    dst_[at] = static_cast<std::uint8_t>(v >> 24);
    dst_[at + 1] = static_cast<std::uint8_t>(v >> 16);
    dst_[at + 2] = static_cast<std::uint8_t>(v >> 8);
    dst_[at + 3] = static_cast<std::uint8_t>(v);
  }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t* dst_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

using lz::Match;

enum class EmitResult { kOk, kFull, kNoToken };

// Writes tokens and keeps the check value; knows nothing of the search.
class TokenWriter {
 public:
  explicit TokenWriter(Output& out) : out_(out) {}

  // Writes the pending match (none when matchLength is 0) followed by the
  // literals gathered after it.
  EmitResult Emit(std::size_t matchLength, std::size_t distance, std::size_t literals,
                  const std::uint8_t* literalBytes);
  bool EndMarker() { return out_.Byte(0x11) && out_.Byte(0) && out_.Byte(0); }
  std::uint32_t check() const { return check_; }

 private:
  bool LiteralRun(std::size_t count, const std::uint8_t* bytes);

  // The check value runs over each match length and literal count as a
  // little-endian 16-bit value, in stream order.
  void Feed(std::size_t v) {
    check_ = kCrcTable[(check_ ^ v) & 0xFF] ^ (check_ >> 8);
    check_ = kCrcTable[(check_ ^ (v >> 8)) & 0xFF] ^ (check_ >> 8);
  }

  Output& out_;
  std::uint32_t check_ = 0xFFFFFFFFu;
  int state_ = -1;  // what the previous token lets the next one be
};

bool TokenWriter::LiteralRun(std::size_t count, const std::uint8_t* bytes) {
  const bool token = count <= 18 ? out_.Byte(static_cast<unsigned>(count - 3))
                                 : out_.Byte(0) && out_.Extension(count - 18);
  return token && out_.Bytes(bytes, count);
}

EmitResult TokenWriter::Emit(std::size_t matchLength, std::size_t distance, std::size_t literals,
                         const std::uint8_t* literalBytes) {
  if (matchLength > 0) Feed(matchLength);
  if (literals > 0) Feed(literals);

  if (matchLength == 0) {
    if (state_ != -1) {
      log::Console("compression error\n");
      return EmitResult::kNoToken;
    }
    if (literals <= kFirstRunMax) {
      if (!out_.Byte(static_cast<unsigned>(17 + literals)) || !out_.Bytes(literalBytes, literals))
        return EmitResult::kFull;
      state_ = 1;
    } else {
      if (!LiteralRun(literals, literalBytes)) return EmitResult::kFull;
      state_ = 2;
    }
    return EmitResult::kOk;
  }

  const std::size_t t = literals <= 3 ? literals : 0;  // literals carried in the token
  const std::size_t d = distance - 1;
  const std::size_t n = matchLength;
  bool ok;
  if (n == 2) {
    if (state_ != 3 || d >= 1024) {
      log::Console("compression match error\n");
      return EmitResult::kNoToken;
    }
    ok = out_.Byte(static_cast<unsigned>(t | (d & 3) << 2)) && out_.Byte(static_cast<unsigned>(d >> 2));
  } else if (n == 3 && d >= 2048 && d <= 3071 && state_ == 2) {
    const std::size_t e = d - 2048;
    ok = out_.Byte(static_cast<unsigned>(t | (e & 3) << 2)) && out_.Byte(static_cast<unsigned>(e >> 2));
  } else if (n <= 8 && d < 2048) {
    ok = out_.Byte(static_cast<unsigned>((n - 1) << 5 | (d & 7) << 2 | t)) &&
         out_.Byte(static_cast<unsigned>(d >> 3));
  } else if (d < 0x4000) {
    ok = (n <= 33 ? out_.Byte(static_cast<unsigned>(0x20 | (n - 2)))
                  : out_.Byte(0x20) && out_.Extension(n - 33)) &&
         out_.Byte(static_cast<unsigned>((d & 0x3F) << 2 | t)) &&
         out_.Byte(static_cast<unsigned>(d >> 6));
  } else if (d <= 0xBFFD) {
    std::size_t e = d - 0x3FFF;
    unsigned token = 0x10;
    if (e >= 0x4000) {
      token |= 0x08;
      e -= 0x4000;
    }
    ok = (n <= 9 ? out_.Byte(static_cast<unsigned>(token | (n - 2)))
                 : out_.Byte(token) && out_.Extension(n - 9)) &&
         out_.Byte(static_cast<unsigned>((e & 0x3F) << 2 | t)) &&
         out_.Byte(static_cast<unsigned>(e >> 6));
  } else {
    log::Console("compression match error\n");
    return EmitResult::kNoToken;
  }
  if (!ok) return EmitResult::kFull;

  if (t > 0) {
    if (!out_.Bytes(literalBytes, t)) return EmitResult::kFull;
    state_ = 3;
  } else if (literals >= 4) {
    if (!LiteralRun(literals, literalBytes)) return EmitResult::kFull;
    state_ = 2;
  } else {
    state_ = 1;
  }
  return EmitResult::kOk;
}

// The search loop: greedy matches with one step of lazy matching. Writes the
// token stream and the end marker; kFull when the output does not fit,
// kNoToken when no token can code a match.
template <typename Pos>
EmitResult Encode(const std::uint8_t* src, std::size_t length, void* tables, TokenWriter& writer) {
  lz::MatchFinder<Pos> finder(src, length, tables);
  std::size_t p = 0;
  std::size_t literalStart = 0;
  std::size_t literals = 0;
  Match pending;       // emitted once the literals after it are known
  bool bonus = false;  // favours the current match after a short literal gap

  while (p < length) {
    const std::size_t windowStart = p > kWindow ? p - kWindow : 0;
    Match m = finder.Find(p, windowStart);
    const bool hasPending = pending.length >= 2;

    // A two-byte match only pays as M1, which needs 1-3 literals before it.
    if (m.length == 2 && !(m.distance < 1024 && hasPending && literals >= 1 && literals <= 3))
      m.length = 0;
    if (m.length == 3 && m.distance > 2048 && literals > 3) {
      m.length = 0;
    } else if (length - p >= 4 && m.length >= 2) {
      if (literals <= 3 && hasPending) bonus = true;
      // One step of lazy matching: a clearly longer match one byte on wins.
      const std::size_t threshold = m.length + 1 - (bonus ? 1 : 0);
      const Match next = finder.FindLonger(p + 1, windowStart + 1, threshold);
      if (next.length > threshold) {
        finder.Insert(p);
        ++literals;
        ++p;
        m = next;
      }
    }

    if (m.length >= 2) {
      const EmitResult r = writer.Emit(pending.length, pending.distance, literals, src + literalStart);
      if (r != EmitResult::kOk) return r;
      literals = 0;
      bonus = false;
      pending = m;
      if (m.length < kNoInsertLength) finder.Insert(p, p + m.length);
      p += m.length;
      literalStart = p;
    } else {
      finder.Insert(p);
      ++literals;
      ++p;
    }
  }
  if (literals > 0 || pending.length > 0) {
    const EmitResult r = writer.Emit(pending.length, pending.distance, literals, src + literalStart);
    if (r != EmitResult::kOk) return r;
  }
  return writer.EndMarker() ? EmitResult::kOk : EmitResult::kFull;
}

}  // namespace

int LzCompress(const std::uint8_t* src, std::uint8_t* dst, std::size_t L,
               std::size_t dstCapacity, void* work, bool noHeader) {
  constexpr std::size_t kMaxResult = INT_MAX;
  if (L > kMaxResult || (dst == nullptr && dstCapacity != 0) || (src == nullptr && L != 0))
    return kLzCapacityExceeded;

  std::unique_ptr<std::uint8_t[]> ownWork;
  if (work == nullptr) {
    try {
      ownWork = std::make_unique_for_overwrite<std::uint8_t[]>(kLzWorkAreaSize);
    } catch (const std::bad_alloc&) {
      return kLzNoWorkArea;
    }
    work = ownWork.get();
  }
  auto* tables = static_cast<std::uint8_t*>(work);
  if (const auto misalign = reinterpret_cast<std::uintptr_t>(tables) % alignof(std::uint32_t))
    tables += alignof(std::uint32_t) - misalign;

  Output out(dst, dstCapacity < kMaxResult ? dstCapacity : kMaxResult);
  if (!noHeader) {
    static constexpr std::uint8_t kHeader[8] = {0x00, 0x06, 0x00, 0x04, 0, 0, 0, 0};
    if (!out.Bytes(kHeader, sizeof kHeader)) return kLzCapacityExceeded;
  }
  TokenWriter writer(out);
  // Sources whose positions fit 16 bits get the smaller, faster tables.
  const EmitResult result = L <= lz::kCompactMaxLength
                                ? Encode<std::uint16_t>(src, L, tables, writer)
                                : Encode<std::uint32_t>(src, L, tables, writer);
  switch (result) {
    case EmitResult::kOk: break;
    case EmitResult::kFull: return kLzCapacityExceeded;
    case EmitResult::kNoToken: return kLzInternalError;
  }
  if (!noHeader) out.Patch32BE(4, writer.check());
  return static_cast<int>(out.size());
}

void* LzThreadWorkArea() {
  thread_local std::unique_ptr<std::uint8_t[]> area;
  if (!area) area = std::make_unique_for_overwrite<std::uint8_t[]>(kLzWorkAreaSize);
  return area.get();
}

}  // namespace quon

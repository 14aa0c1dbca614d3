#include "converter/pdb/LzCompress.h"

#include <array>
#include <bit>
#include <climits>
#include <cstdio>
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

// Search parameters. Changing any of them changes the stored bytes.
constexpr std::size_t kHashSize = 16384;
constexpr std::size_t kPairSize = 65536;
constexpr std::size_t kRingSize = 32768;
constexpr std::size_t kMaxChainWalk = 2048;
constexpr std::size_t kWindow = 0x7FFF;
constexpr std::size_t kNoInsertLength = 80;  // longer matches skip insertion
constexpr std::size_t kFirstRunMax = 238;

// One node of a hash chain. All three fields are stored plus one so that a
// zero-filled work area reads as empty and position 0 stays a real position.
struct ChainNode {
  std::uint32_t position;  // source position + 1, 0 = unused
  std::uint32_t newer;     // node index + 1, 0 = none
  std::uint32_t older;     // node index + 1, 0 = none
};

constexpr std::size_t kTablesBytes =
    (kHashSize + kPairSize) * sizeof(std::uint32_t) + kRingSize * sizeof(ChainNode);
static_assert(kTablesBytes + alignof(ChainNode) <= kLzWorkAreaSize,
              "the chain tables must fit the work area");

std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Number of leading bytes that a and b share, at most limit.
std::size_t CommonLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
  std::size_t n = 0;
  while (n + 8 <= limit) {
    const std::uint64_t diff = Load64(a + n) ^ Load64(b + n);
    if (diff != 0) {
      if constexpr (std::endian::native == std::endian::little)
        return n + static_cast<std::size_t>(__builtin_ctzll(diff) >> 3);
      else
        return n + static_cast<std::size_t>(__builtin_clzll(diff) >> 3);
    }
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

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

struct Match {
  std::size_t length = 0;
  std::size_t distance = 0;
};

enum class EmitResult { kOk, kFull, kNoToken };

class Encoder {
 public:
  Encoder(const std::uint8_t* src, std::size_t length, void* work, Output& out)
      : src_(src), length_(length), out_(out) {
    auto* base = static_cast<std::uint8_t*>(work);
    const auto misalign = reinterpret_cast<std::uintptr_t>(base) % alignof(ChainNode);
    if (misalign != 0) base += alignof(ChainNode) - misalign;
    heads_ = reinterpret_cast<std::uint32_t*>(base);
    pairs_ = heads_ + kHashSize;
    nodes_ = reinterpret_cast<ChainNode*>(pairs_ + kPairSize);
  }

  // Writes the token stream and the end marker; kFull when the output does
  // not fit, kNoToken when no token can code a match.
  EmitResult Run();
  std::uint32_t check() const { return check_; }

 private:
  std::uint32_t Hash(std::size_t p) const {
    const std::uint32_t x = ((static_cast<std::uint32_t>(src_[p]) << 5 ^ src_[p + 1]) << 5) ^ src_[p + 2];
    return ((x * 0x9F5Fu) >> 5) & (kHashSize - 1);
  }

  void Insert(std::size_t p);
  Match Find(std::size_t p, std::size_t windowStart) const;
  EmitResult Emit(std::size_t matchLength, std::size_t distance, std::size_t literals,
                  const std::uint8_t* literalBytes);
  bool LiteralRun(std::size_t count, const std::uint8_t* bytes);

  void Feed(std::size_t v) {
    check_ = kCrcTable[(check_ ^ v) & 0xFF] ^ (check_ >> 8);
    check_ = kCrcTable[(check_ ^ (v >> 8)) & 0xFF] ^ (check_ >> 8);
  }

  const std::uint8_t* src_;
  std::size_t length_;
  Output& out_;
  std::uint32_t* heads_;
  std::uint32_t* pairs_;
  ChainNode* nodes_;
  std::size_t nextNode_ = 0;
  std::uint32_t check_ = 0xFFFFFFFFu;
  int state_ = -1;  // what the previous token lets the next one be
};

// Adds p to its hash chain (reusing the oldest ring node) and to the pair
// table, as far as the bytes left from p allow.
void Encoder::Insert(std::size_t p) {
  const std::size_t remaining = length_ - p;
  if (remaining >= 3) {
    ChainNode& node = nodes_[nextNode_];
    const auto self = static_cast<std::uint32_t>(nextNode_ + 1);
    nextNode_ = (nextNode_ + 1) & (kRingSize - 1);
    if (node.position != 0) {
      if (node.newer != 0)
        nodes_[node.newer - 1].older = node.older;
      else
        heads_[Hash(node.position - 1)] = node.older;
      if (node.older != 0) nodes_[node.older - 1].newer = node.newer;
    }
    const std::uint32_t h = Hash(p);
    node.position = static_cast<std::uint32_t>(p + 1);
    node.newer = 0;
    node.older = heads_[h];
    if (node.older != 0) nodes_[node.older - 1].newer = self;
    heads_[h] = self;
  }
  if (remaining >= 2) pairs_[src_[p] | src_[p + 1] << 8] = static_cast<std::uint32_t>(p + 1);
}

// Longest match for p among chain positions after windowStart; a two-byte
// match from the pair table only when p has no chain to walk.
Match Encoder::Find(std::size_t p, std::size_t windowStart) const {
  const std::size_t remaining = length_ - p;
  Match best;
  if (remaining >= 3) {
    std::uint32_t node = heads_[Hash(p)];
    if (node != 0) {
      const std::uint8_t* cur = src_ + p;
      for (std::size_t walked = 0; node != 0 && walked < kMaxChainWalk; ++walked) {
        const ChainNode& n = nodes_[node - 1];
        const std::size_t c = n.position - 1;
        if (c <= windowStart || best.length + 1 >= remaining) break;
        const std::uint8_t* cand = src_ + c;
        const bool worthComparing =
            best.length >= 3 ? Load32(cand + best.length - 3) == Load32(cur + best.length - 3)
                             : cand[best.length + 1] == cur[best.length + 1];
        if (worthComparing) {
          const std::size_t len = CommonLength(cand, cur, remaining);
          if (len > best.length) {
            best.length = len;
            best.distance = p - c;
          }
        }
        node = n.older;
      }
      return best;
    }
  }
  if (remaining >= 2) {
    const std::uint32_t q = pairs_[src_[p] | src_[p + 1] << 8];
    if (q != 0) return {2, p - (q - 1)};
  }
  return best;
}

bool Encoder::LiteralRun(std::size_t count, const std::uint8_t* bytes) {
  const bool token = count <= 18 ? out_.Byte(static_cast<unsigned>(count - 3))
                                 : out_.Byte(0) && out_.Extension(count - 18);
  return token && out_.Bytes(bytes, count);
}

// Writes the pending match (none when matchLength is 0) followed by the
// literals gathered after it.
EmitResult Encoder::Emit(std::size_t matchLength, std::size_t distance, std::size_t literals,
                         const std::uint8_t* literalBytes) {
  if (matchLength > 0) Feed(matchLength);
  if (literals > 0) Feed(literals);

  if (matchLength == 0) {
    if (state_ != -1) {
      std::fputs("compression error\n", stdout);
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
      std::fputs("compression match error\n", stdout);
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
    std::fputs("compression match error\n", stdout);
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

EmitResult Encoder::Run() {
  std::size_t p = 0;
  std::size_t literalStart = 0;
  std::size_t literals = 0;
  Match pending;       // emitted once the literals after it are known
  bool bonus = false;  // favours the current match after a short literal gap

  while (p < length_) {
    const std::size_t windowStart = p > kWindow ? p - kWindow : 0;
    Match m = Find(p, windowStart);
    const bool hasPending = pending.length >= 2;

    // A two-byte match only pays as M1, which needs 1-3 literals before it.
    if (m.length == 2 && !(m.distance < 1024 && hasPending && literals >= 1 && literals <= 3))
      m.length = 0;
    if (m.length == 3 && m.distance > 2048 && literals > 3) {
      m.length = 0;
    } else if (length_ - p >= 4 && m.length >= 2) {
      const Match next = Find(p + 1, windowStart + 1);
      if (literals <= 3 && hasPending) bonus = true;
      if (next.length > m.length + 1 - (bonus ? 1 : 0)) {
        Insert(p);
        ++literals;
        ++p;
        m = next;
      }
    }

    if (m.length >= 2) {
      const EmitResult r = Emit(pending.length, pending.distance, literals, src_ + literalStart);
      if (r != EmitResult::kOk) return r;
      literals = 0;
      bonus = false;
      pending = m;
      if (m.length < kNoInsertLength)
        for (std::size_t k = 0; k < m.length; ++k) Insert(p + k);
      p += m.length;
      literalStart = p;
    } else {
      Insert(p);
      ++literals;
      ++p;
    }
  }
  if (literals > 0 || pending.length > 0) {
    const EmitResult r = Emit(pending.length, pending.distance, literals, src_ + literalStart);
    if (r != EmitResult::kOk) return r;
  }
  const bool ok = out_.Byte(0x11) && out_.Byte(0) && out_.Byte(0);
  return ok ? EmitResult::kOk : EmitResult::kFull;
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
  std::memset(work, 0, kLzWorkAreaSize);

  Output out(dst, dstCapacity < kMaxResult ? dstCapacity : kMaxResult);
  if (!noHeader) {
    static constexpr std::uint8_t kHeader[8] = {0x00, 0x06, 0x00, 0x04, 0, 0, 0, 0};
    if (!out.Bytes(kHeader, sizeof kHeader)) return kLzCapacityExceeded;
  }
  Encoder encoder(src, L, work, out);
  switch (encoder.Run()) {
    case EmitResult::kOk: break;
    case EmitResult::kFull: return kLzCapacityExceeded;
    case EmitResult::kNoToken: return kLzInternalError;
  }
  if (!noHeader) out.Patch32BE(4, encoder.check());
  return static_cast<int>(out.size());
}

}  // namespace quon

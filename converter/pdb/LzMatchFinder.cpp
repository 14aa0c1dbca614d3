#include "converter/pdb/LzMatchFinder.h"

#include "converter/pdb/LzCompress.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace quon::lz {
namespace {

// Search parameters. Changing any of them changes the stored bytes.
constexpr std::size_t kHashSize = 16384;
constexpr std::size_t kPairSize = 65536;
constexpr std::size_t kRingSize = 32768;  // chain nodes
constexpr std::size_t kMaxChainWalk = 2048;

// The chains behave as a ring of kRingSize nodes: the oldest node is reused
// (and leaves its chain) once kRingSize newer positions have been inserted.
// They are kept zlib-style instead: the newest position of each chain, and
// for each position a link to the next older one of its chain, indexed by
// position modulo the ring size. A node that the ring would have
// reused always lies before the window start of any later search (2^15
// insertions take at least 2^15 positions), so the walk ends there either
// way; the ring shows only in whether a chain is empty, which the insertion
// number of each chain's newest node tells.
constexpr std::size_t kRingMask = kRingSize - 1;

// Level chains link positions that share a longer prefix. They are only a
// shortcut: any candidate longer than the best so far shares that prefix.
// A chain's place counter (rank) tells where the 2,048-node limit of the
// 3-byte chain falls, so a level walk stops exactly where the full walk
// would.
//
// 16-bit tables leave room for a third level between the two, which
// shortens the walks for matches of 10 to 15 bytes.
template <typename Pos>
constexpr bool kCompact = sizeof(Pos) == sizeof(std::uint16_t);
template <typename Pos>
constexpr int kLevels = kCompact<Pos> ? 3 : 2;
template <typename Pos>
constexpr std::array<std::size_t, 3> kLevelPrefix =
    kCompact<Pos> ? std::array<std::size_t, 3>{6, 11, 16} : std::array<std::size_t, 3>{6, 16, 0};
// And for more level heads, hence fewer collisions.
template <typename Pos>
constexpr unsigned kLevelHashBits = kCompact<Pos> ? 14 : 12;
template <typename Pos>
constexpr std::size_t kLevelHashSize = std::size_t{1} << kLevelHashBits<Pos>;
constexpr std::size_t kLevelMinRemaining = 16;  // bytes a level hash reads

// Bytes of the tables that must start empty (they lie first), and of all.
template <typename Pos>
constexpr std::size_t kHeadBytes =
    (kHashSize * 2 + kPairSize + kLevels<Pos> * kLevelHashSize<Pos>) * sizeof(Pos) +
    kHashSize * sizeof(std::uint16_t);  // chain counts
template <typename Pos>
constexpr std::size_t kBytes = kHeadBytes<Pos> + kRingSize * (2 + kLevels<Pos>) * sizeof(std::uint16_t);

template <typename Pos>
constexpr bool LevelsAreSound() {
  const auto& prefix = kLevelPrefix<Pos>;
  bool ok = prefix[0] >= 4;  // level walks rely on a best length of 3 or more
  for (int l = 0; l < kLevels<Pos>; ++l)
    ok = ok && prefix[l] <= kLevelMinRemaining && (l == 0 || prefix[l] > prefix[l - 1]);
  return ok;
}
static_assert(LevelsAreSound<std::uint16_t>() && LevelsAreSound<std::uint32_t>());
static_assert(kLevels<std::uint16_t> <= kMaxLevels && kLevels<std::uint32_t> <= kMaxLevels);
static_assert(kBytes<std::uint16_t> + alignof(std::uint32_t) <= kLzWorkAreaSize &&
                  kBytes<std::uint32_t> + alignof(std::uint32_t) <= kLzWorkAreaSize,
              "the tables must fit the work area");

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

// Mask that keeps the first n (1..8) bytes of a Load64 value.
constexpr std::uint64_t FirstBytes(std::size_t n) {
  if (n >= 8) return ~std::uint64_t{0};
  if constexpr (std::endian::native == std::endian::little)
    return (std::uint64_t{1} << (8 * n)) - 1;
  else
    return ~std::uint64_t{0} << (64 - 8 * n);
}

// Number of leading bytes that a and b share, at most limit.
std::size_t CommonLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
  std::size_t n = 0;
  while (n + 8 <= limit) {
    const std::uint64_t diff = Load64(a + n) ^ Load64(b + n);
    if (diff != 0) {
      if constexpr (std::endian::native == std::endian::little)
        return n + static_cast<std::size_t>(std::countr_zero(diff) >> 3);
      else
        return n + static_cast<std::size_t>(std::countl_zero(diff) >> 3);
    }
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

bool SameFirst3(const std::uint8_t* a, const std::uint8_t* b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

std::uint32_t Hash3(const std::uint8_t* s) {
  const std::uint32_t x = ((static_cast<std::uint32_t>(s[0]) << 5 ^ s[1]) << 5) ^ s[2];
  return ((x * 0x9F5Fu) >> 5) & (kHashSize - 1);
}

// Level prefixes compared as two masked 64-bit words.
struct Prefix {
  std::uint64_t low, high;
};

// The first n (at most 16) of the bytes whose first 16 are low and high.
Prefix PrefixFrom(std::uint64_t low, std::uint64_t high, std::size_t n) {
  return {low & FirstBytes(n), n > 8 ? high & FirstBytes(n - 8) : 0};
}

// Reads 16 bytes: only for positions with kLevelMinRemaining bytes left.
template <typename Pos>
Prefix PrefixOf(const std::uint8_t* s, int level) {
  return PrefixFrom(Load64(s), Load64(s + 8), kLevelPrefix<Pos>[level]);
}

template <typename Pos>
std::uint32_t LevelHash(const Prefix& prefix) {
  const std::uint64_t x = prefix.low * 0x9E3779B97F4A7C15ull ^ prefix.high * 0xC2B2AE3D27D4EB4Full;
  return static_cast<std::uint32_t>(x >> (64 - kLevelHashBits<Pos>));
}

// A chain link from position p to `head`, the chain's previous newest
// position + 1 (0 = none). 16-bit positions are stored as they are; wider
// ones as the distance back, 0 when there is none or it is beyond the ring
// (every walk has stopped at the window start before that).
template <typename Pos>
std::uint16_t LinkTo(Pos head, std::size_t p) {
  if constexpr (sizeof(Pos) == sizeof(std::uint16_t)) {
    return head;
  } else {
    const std::size_t back = head != 0 ? p - (head - 1) : 0;
    return back < kRingSize ? static_cast<std::uint16_t>(back) : 0;
  }
}

// Moves c to the next older position of its chain; false when there is none.
template <typename Pos>
bool FollowLink(const std::uint16_t* links, std::size_t& c) {
  const std::size_t link = links[c & kRingMask];
  if (link == 0) return false;
  if constexpr (sizeof(Pos) == sizeof(std::uint16_t))
    c = link - 1;
  else
    c -= link;
  return true;
}

// The highest level whose prefix a match longer than bestLength must share;
// -1 when there is none.
template <typename Pos>
int HighestLevelFor(std::size_t bestLength) {
  int level = -1;
  for (int l = 0; l < kLevels<Pos>; ++l)
    if (bestLength + 1 >= kLevelPrefix<Pos>[l]) level = l;
  return level;
}

}  // namespace

template <typename Pos>
MatchFinder<Pos>::MatchFinder(const std::uint8_t* src, std::size_t length, void* tables)
    : src_(src), length_(length) {
  static_assert(sizeof(ChainHead) == 2 * sizeof(Pos));
  auto* pos = static_cast<Pos*>(tables);
  heads_ = reinterpret_cast<ChainHead*>(pos);
  pairs_ = pos + 2 * kHashSize;
  pos = pairs_ + kPairSize;
  for (int l = 0; l < kLevels<Pos>; ++l) {
    levelHeads_[l] = pos;
    pos += kLevelHashSize<Pos>;
  }
  auto* u16 = reinterpret_cast<std::uint16_t*>(pos);
  chainCounts_ = u16;
  older_ = chainCounts_ + kHashSize;
  ranks_ = older_ + kRingSize;
  u16 = ranks_ + kRingSize;
  for (int l = 0; l < kLevels<Pos>; ++l) {
    levelOlder_[l] = u16;
    u16 += kRingSize;
  }
  ClearHeads(tables);
}

// Only the chain heads, chain counts and the pair table are read before this
// call writes them, so only they must start empty; the links and ranks are
// written before any walk reads them. A short source clears just the entries
// its own bytes hash to, which are the only ones it reads; a longer one
// clears the whole block, which is cheaper than hashing every position twice.
template <typename Pos>
void MatchFinder<Pos>::ClearHeads(void* tables) {
  constexpr std::size_t kClearOneByOneBelow = 1024;
  if (length_ >= kClearOneByOneBelow) {
    std::memset(tables, 0, kHeadBytes<Pos>);  // heads, pairs, level heads and counts lie first
    return;
  }
  for (std::size_t p = 0; p + 2 <= length_; ++p) {
    const std::uint8_t* s = src_ + p;
    pairs_[s[0] | s[1] << 8] = 0;
    if (p + 3 <= length_) {
      const std::uint32_t h = Hash3(s);
      heads_[h].position = 0;
      chainCounts_[h] = 0;
    }
    if (p + kLevelMinRemaining <= length_)
      for (int l = 0; l < kLevels<Pos>; ++l) levelHeads_[l][LevelHash<Pos>(PrefixOf<Pos>(s, l))] = 0;
  }
}

// Level chains and ranks are filled lazily: on data without longer matches
// (noise, random bytes) no walk ever needs them. Positions join them in the
// order they were inserted, up to the newest one, just before a walk uses
// them; positions a long match skipped are skipped here too.
template <typename Pos>
void MatchFinder<Pos>::Insert(std::size_t from, std::size_t to) {
  if (from != insertedUpTo_) {  // a long match left [insertedUpTo_, from) out
    AddRanksAndLevels(levelsUpTo_, insertedUpTo_);
    levelsUpTo_ = from;
  }
  insertedUpTo_ = to;

  // Positions with 3 bytes left take the unchecked path; the table pointers
  // live in locals so the stores cannot make the compiler reload them.
  const std::uint8_t* const src = src_;
  ChainHead* const heads = heads_;
  std::uint16_t* const older = older_;
  Pos* const pairs = pairs_;
  std::uint32_t inserted = inserted_;
  const std::size_t end = std::min(to, length_ >= 3 ? length_ - 2 : 0);
  std::size_t p = from;
  for (; p < end; ++p) {
    const std::uint8_t* s = src + p;
    const auto pos = static_cast<Pos>(p + 1);
    const std::size_t slot = p & kRingMask;
    const std::uint32_t h = Hash3(s);
    older[slot] = LinkTo(heads[h].position, p);
    heads[h] = {pos, static_cast<Pos>(inserted++)};
    pairs[s[0] | s[1] << 8] = pos;
  }
  inserted_ = inserted;
  // The second last position has only its pair to record.
  for (; p < to; ++p)
    if (length_ - p >= 2) pairs_[src_[p] | src_[p + 1] << 8] = static_cast<Pos>(p + 1);
}

template <typename Pos>
void MatchFinder<Pos>::CatchUpRanksAndLevels() {
  AddRanksAndLevels(levelsUpTo_, insertedUpTo_);
  levelsUpTo_ = insertedUpTo_;
}

// Gives positions [from, to) their ranks in their 3-byte chains and adds
// them to the level chains, as far as the bytes the hashes read are there.
template <typename Pos>
void MatchFinder<Pos>::AddRanksAndLevels(std::size_t from, std::size_t to) {
  const std::size_t levelEnd =
      std::min(to, length_ >= kLevelMinRemaining ? length_ - kLevelMinRemaining + 1 : 0);
  std::size_t p = from;
  for (; p < levelEnd; ++p) {
    const std::uint8_t* s = src_ + p;
    const auto pos = static_cast<Pos>(p + 1);
    const std::size_t slot = p & kRingMask;
    ranks_[slot] = chainCounts_[Hash3(s)]++;
    const std::uint64_t low = Load64(s);
    const std::uint64_t high = Load64(s + 8);
    for (int l = 0; l < kLevels<Pos>; ++l) {  // a constant count: unrolled
      const std::uint32_t lh = LevelHash<Pos>(PrefixFrom(low, high, kLevelPrefix<Pos>[l]));
      levelOlder_[l][slot] = LinkTo(levelHeads_[l][lh], p);
      levelHeads_[l][lh] = pos;
    }
  }
  const std::size_t chainEnd = std::min(to, length_ >= 3 ? length_ - 2 : 0);
  for (; p < chainEnd; ++p) ranks_[p & kRingMask] = chainCounts_[Hash3(src_ + p)]++;
}

// A chain whose newest node the ring would have reused is empty. The count
// of insertions since is below 2^16 when positions are 16-bit, so the
// difference taken at that width is exact.
template <typename Pos>
bool MatchFinder<Pos>::ChainIsLive(std::uint32_t h) const {
  return heads_[h].position != 0 &&
         static_cast<Pos>(static_cast<Pos>(inserted_) - heads_[h].serial) <= kRingSize;
}

// Whether chain node c lies at or beyond the 2,048th node counted from the
// chain's newest, whose rank is headRank. Meaningful only for nodes of that
// chain.
template <typename Pos>
bool MatchFinder<Pos>::PastWalkLimit(std::size_t c, std::uint16_t headRank) const {
  return static_cast<std::uint16_t>(headRank - ranks_[c & kRingMask]) >= kMaxChainWalk;
}

// Goes on with a walk whose best length has reached the level's prefix
// length less one, over the level chain's positions before `before`, and
// climbs to the next level when the best length allows.
template <typename Pos>
void MatchFinder<Pos>::ContinueOnLevel(std::size_t p, std::size_t windowStart,
                                       std::uint16_t headRank, Match& best, std::size_t before,
                                       int level) const {
  const std::size_t remaining = length_ - p;
  const std::uint8_t* cur = src_ + p;
  const Prefix prefix = PrefixOf<Pos>(cur, level);
  const std::uint16_t* older = levelOlder_[level];
  const std::size_t head = levelHeads_[level][LevelHash<Pos>(prefix)];
  if (head == 0) return;
  std::size_t c = head - 1;
  while (c >= before)
    if (!FollowLink<Pos>(older, c)) return;
  constexpr unsigned kLimitCheckEvery = 16;
  unsigned steps = 0;
  while (c > windowStart && best.length + 1 < remaining) {
    const std::uint8_t* cand = src_ + c;
    // A node sharing p's first 3 bytes is in p's 3-byte chain, so its rank
    // tells whether the full walk would still reach it; past the limit no
    // older node counts either. (A level hash collision has a rank from
    // another chain, hence the byte test.) Candidates that fail the quick
    // test are checked only now and then: the check costs more than most
    // walks save, but it ends the long walks through crowded chains.
    if ((++steps % kLimitCheckEvery == 0) && PastWalkLimit(c, headRank) && SameFirst3(cand, cur))
      return;
    // The quick test first: the bytes ending at the best length must agree.
    if (Load32(cand + best.length - 3) == Load32(cur + best.length - 3)) {
      const std::size_t len = CommonLength(cand, cur, remaining);
      if (len >= 3 && PastWalkLimit(c, headRank)) return;
      if (len > best.length) {
        best.length = len;
        best.distance = p - c;
        if (level + 1 < kLevels<Pos> && len + 1 >= kLevelPrefix<Pos>[level + 1])
          return ContinueOnLevel(p, windowStart, headRank, best, c, level + 1);
      }
    }
    if (!FollowLink<Pos>(older, c)) return;
  }
}

// Walks p's live 3-byte chain h from its newest node, improving `best`, and
// hands over to the level walk once the best length reaches a level.
template <typename Pos>
void MatchFinder<Pos>::WalkChain(std::size_t p, std::size_t windowStart, std::uint32_t h,
                                 Match& best) {
  const std::size_t remaining = length_ - p;
  const std::uint8_t* cur = src_ + p;
  std::size_t c = heads_[h].position - 1;
  for (std::size_t walked = 0; walked < kMaxChainWalk; ++walked) {
    if (c <= windowStart || best.length + 1 >= remaining) return;
    const std::uint8_t* cand = src_ + c;
    const bool worthComparing =
        best.length >= 3 ? Load32(cand + best.length - 3) == Load32(cur + best.length - 3)
                         : cand[best.length + 1] == cur[best.length + 1];
    if (worthComparing) {
      const std::size_t len = CommonLength(cand, cur, remaining);
      if (len > best.length) {
        best.length = len;
        best.distance = p - c;
        const int level = HighestLevelFor<Pos>(len);
        if (level >= 0 && remaining >= kLevelMinRemaining) {
          CatchUpRanksAndLevels();
          const auto headRank = static_cast<std::uint16_t>(chainCounts_[h] - 1);
          return ContinueOnLevel(p, windowStart, headRank, best, c, level);
        }
      }
    }
    if (!FollowLink<Pos>(older_, c)) return;
  }
}

template <typename Pos>
Match MatchFinder<Pos>::Find(std::size_t p, std::size_t windowStart) {
  const std::size_t remaining = length_ - p;
  Match best;
  if (remaining >= 3) {
    const std::uint32_t h = Hash3(src_ + p);
    if (ChainIsLive(h)) {
      WalkChain(p, windowStart, h, best);
      return best;
    }
  }
  if (remaining >= 2) {
    const std::size_t q = pairs_[src_[p] | src_[p + 1] << 8];
    if (q != 0) return {2, p - (q - 1)};
  }
  return best;
}

// A search that starts with best = threshold finds what the full search
// finds whenever that is longer: from a best length of 3 on, the quick test
// passes every longer candidate, and the candidates the full search skips
// before that are 3 bytes long at most. Below 3 the quick test differs, so
// the full search decides; likewise where the end of the source would stop
// the full walk early.
template <typename Pos>
Match MatchFinder<Pos>::FindLonger(std::size_t p, std::size_t windowStart, std::size_t threshold) {
  const std::size_t remaining = length_ - p;
  if (threshold < 3 || threshold + 1 >= remaining) {
    const Match m = Find(p, windowStart);
    return m.length > threshold ? m : Match{};
  }
  const std::uint32_t h = Hash3(src_ + p);
  if (!ChainIsLive(h)) return {};  // the pair table gives 2 bytes at most
  Match best{threshold, 0};
  const int level = HighestLevelFor<Pos>(threshold);
  if (level >= 0 && remaining >= kLevelMinRemaining) {
    // Only nodes sharing the level's prefix can be longer: start on its chain.
    CatchUpRanksAndLevels();
    const auto headRank = static_cast<std::uint16_t>(chainCounts_[h] - 1);
    ContinueOnLevel(p, windowStart, headRank, best, SIZE_MAX, level);
  } else {
    WalkChain(p, windowStart, h, best);
  }
  return best.length > threshold ? best : Match{};
}

template class MatchFinder<std::uint16_t>;
template class MatchFinder<std::uint32_t>;

}  // namespace quon::lz

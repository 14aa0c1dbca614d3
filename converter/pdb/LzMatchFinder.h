#pragma once
// The match search behind LzCompress. Its rules fix the compressed bytes:
// hash chains over 3-byte prefixes, walked newest first, at most 2,048 nodes
// and only after the window start; a candidate is compared only when a quick
// test passes, and only a strictly longer match replaces the best one; a
// 2-byte pair table answers only when there is no chain to walk.
//
// Faster structures give the same answers: the chains are kept zlib-style
// (see LzMatchFinder.cpp), and once the best length reaches a level's prefix
// length the walk goes on along a chain of positions sharing that longer
// prefix, which skips the candidates that cannot be longer. Those level
// chains are filled only when a walk first needs them, so data without
// longer matches never pays for them.
//
// Two widths: a source of up to kCompactMaxLength bytes (every image band
// and video frame) has positions that fit 16 bits, which halves the tables
// to clear and keep in cache, and lets a chain link hold the older position
// itself. Longer sources use 32-bit positions and links that count back.

#include <cstddef>
#include <cstdint>

namespace quon::lz {

struct Match {
  std::size_t length = 0;
  std::size_t distance = 0;
};

// Longest source the 16-bit tables take (position + 1 must fit).
inline constexpr std::size_t kCompactMaxLength = 0xFFFF;

// Level chains of longer prefixes (see LzMatchFinder.cpp): 16-bit tables
// have three, 32-bit ones two.
inline constexpr int kMaxLevels = 3;

template <typename Pos>
class MatchFinder {
 public:
  struct ChainHead {
    Pos position;  // newest position + 1, 0 = none
    Pos serial;    // its insertion number (modulo the width)
  };

  // `tables`: kLzWorkAreaSize - 3 bytes, 4-byte aligned, with any contents;
  // the finder clears what it needs. `length` fits Pos (see above).
  MatchFinder(const std::uint8_t* src, std::size_t length, void* tables);

  // Adds positions [from, to) to the chains and the pair table, as far as
  // the bytes left allow.
  void Insert(std::size_t from, std::size_t to);
  void Insert(std::size_t p) { Insert(p, p + 1); }

  // Best match at p among chain positions after windowStart; the pair
  // table's 2-byte match when p's chain is empty. Length 0 when none.
  // (Not const: a search may first bring the level chains up to date.)
  Match Find(std::size_t p, std::size_t windowStart);

  // Find's answer when its length is above `threshold`, else length 0. It
  // can skip the work that a shorter answer would need.
  Match FindLonger(std::size_t p, std::size_t windowStart, std::size_t threshold);

 private:
  void ClearHeads(void* tables);
  void CatchUpRanksAndLevels();
  void AddRanksAndLevels(std::size_t from, std::size_t to);
  bool ChainIsLive(std::uint32_t h) const;
  bool PastWalkLimit(std::size_t c, std::uint16_t headRank) const;
  void WalkChain(std::size_t p, std::size_t windowStart, std::uint32_t h, Match& best);
  void ContinueOnLevel(std::size_t p, std::size_t windowStart, std::uint16_t headRank, Match& best,
                       std::size_t before, int level) const;

  const std::uint8_t* src_;
  std::size_t length_;
  ChainHead* heads_;            // one per 3-byte chain
  std::uint16_t* older_;        // link to the next older position of the chain, 0 = none
  std::uint16_t* ranks_;        // position's place in its chain (counts up, wraps)
  std::uint16_t* chainCounts_;  // positions ranked in each chain so far (wraps)
  Pos* pairs_;                  // last position + 1 of each byte pair, 0 = none
  Pos* levelHeads_[kMaxLevels];
  std::uint16_t* levelOlder_[kMaxLevels];
  std::uint32_t inserted_ = 0;
  std::size_t insertedUpTo_ = 0;  // end of the last inserted range
  std::size_t levelsUpTo_ = 0;    // positions before it have ranks and level links (or were skipped)
};

extern template class MatchFinder<std::uint16_t>;
extern template class MatchFinder<std::uint32_t>;

}  // namespace quon::lz

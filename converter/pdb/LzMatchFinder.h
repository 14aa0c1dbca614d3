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
// prefix, which skips the candidates that cannot be longer.

#include <cstddef>
#include <cstdint>

namespace quon::lz {

struct Match {
  std::size_t length = 0;
  std::size_t distance = 0;
};

class MatchFinder {
 public:
  struct ChainHead {
    std::uint32_t position;  // newest position + 1, 0 = none
    std::uint32_t serial;    // its insertion number
  };

  // `tables`: kLzWorkAreaSize - 3 bytes, 4-byte aligned, with any contents;
  // the finder clears what it needs.
  MatchFinder(const std::uint8_t* src, std::size_t length, void* tables);

  // Adds positions [from, to) to the chains and the pair table, as far as
  // the bytes left allow.
  void Insert(std::size_t from, std::size_t to);
  void Insert(std::size_t p) { Insert(p, p + 1); }

  // Best match at p among chain positions after windowStart; the pair
  // table's 2-byte match when p's chain is empty. Length 0 when none.
  Match Find(std::size_t p, std::size_t windowStart) const;

  // Find's answer when its length is above `threshold`, else length 0. It
  // can skip the work that a shorter answer would need.
  Match FindLonger(std::size_t p, std::size_t windowStart, std::size_t threshold) const;

 private:
  void ClearHeads(void* tables);
  void InsertNearEnd(std::size_t p);
  bool ChainIsLive(std::uint32_t h) const;
  void ContinueOnLevel(std::size_t p, std::size_t windowStart, std::uint16_t headRank, Match& best,
                       std::size_t before, int level) const;

  const std::uint8_t* src_;
  std::size_t length_;
  ChainHead* heads_;            // one per 3-byte chain
  std::uint16_t* older_;        // distance back to the next older position, 0 = none
  std::uint16_t* ranks_;        // position's place in its chain (counts up, wraps)
  std::uint16_t* chainCounts_;  // positions inserted into each chain so far (wraps)
  std::uint32_t* pairs_;        // last position + 1 of each byte pair, 0 = none
  std::uint32_t* levelHeads_[2];
  std::uint16_t* levelOlder_[2];
  std::uint32_t inserted_ = 0;
};

}  // namespace quon::lz

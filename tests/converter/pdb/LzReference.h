/*
 * Compresses a byte vector into a token stream one position at a time. Run walks the input, Find
 * looks up the longest earlier match through hash chains or the two-byte pair table, Insert
 * records each passed position, and Emit writes the previous match together with the literals that
 * followed it. A match's token is held back until the next match or the end, because its low two
 * bits carry the count of up to three following literals. Emit also feeds each match length and
 * literal count into crc_, which Compress places behind a fixed four-byte prefix unless noHeader
 * is set.
 */
#pragma once
// A plain, slow LZ compressor for the tests: the search rules written out
// the simple way (a ring of 32,768 chain nodes with newer/older links, every
// candidate walked node by node), no shortcuts. LzCompress must give exactly
// its bytes; the fast match finder is checked against it on varied data.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quon::lztest {

class ReferenceLz {
 public:
  static std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& src, bool noHeader) {
    ReferenceLz r(src);
    r.Run();
    if (noHeader) return r.out_;
    // The header is the fixed four bytes, then crc_ with its most significant byte first.
    std::vector<std::uint8_t> out = {0x00, 0x06, 0x00, 0x04};
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(r.crc_ >> shift));
    out.reserve(out.size() + r.out_.size());
    for (std::uint8_t b : r.out_) out.push_back(b);
    return out;
  }

 private:
  struct Node {
    // pos is -1 while the ring slot is unused; newer and older link the node within its hash
    // chain, with -1 at either end.
    long pos = -1, newer = -1, older = -1;
  };

  explicit ReferenceLz(const std::vector<std::uint8_t>& src)
      : s_(src), heads_(16384, -1), pairs_(65536, -1), nodes_(32768) {}

  // Hashes the three bytes at p into one of 16,384 chain heads; callers make sure p + 2 is inside
  // the input.
  unsigned Hash(std::size_t p) const {
    const std::uint32_t x = ((std::uint32_t{s_[p]} << 5 ^ s_[p + 1]) << 5) ^ s_[p + 2];
    return ((x * 0x9F5Fu) >> 5) & 0x3FFF;
  }

  // Positions with at least three bytes left join a hash chain, and those with at least two left
  // update the pair table.
  void Insert(std::size_t p) {
    if (s_.size() - p >= 3) {
      const long self = next_;
      Node& n = nodes_[next_];
      next_ = (next_ + 1) % 32768;
      // Reusing the ring slot drops the node inserted 32,768 insertions earlier; when that node
      // heads its chain, the head moves to its older neighbour.
      if (n.pos >= 0) {  // the oldest node leaves its chain
        if (n.newer >= 0)
          nodes_[n.newer].older = n.older;
        else
          heads_[Hash(n.pos)] = n.older;
        if (n.older >= 0) nodes_[n.older].newer = n.newer;
      }
      const unsigned h = Hash(p);
      n = {static_cast<long>(p), -1, heads_[h]};
      if (n.older >= 0) nodes_[n.older].newer = self;
      heads_[h] = self;
    }
    if (s_.size() - p >= 2) pairs_[s_[p] + 256 * s_[p + 1]] = static_cast<long>(p);
  }

  struct Found {
    std::size_t len = 0, dist = 0;
  };

  // Walks at most 2,048 nodes from newest to oldest; because a candidate must be strictly longer
  // to replace best, the nearer of two equal matches wins. Once a chain exists for p, the pair
  // table is not consulted, even if no candidate matched.
  Found Find(std::size_t p, std::size_t w) const {
    const std::size_t r = s_.size() - p;
    Found best;
    if (r >= 3 && heads_[Hash(p)] >= 0) {
      long node = heads_[Hash(p)];
      for (int walked = 0; node >= 0 && walked < 2048; ++walked, node = nodes_[node].older) {
        const auto c = static_cast<std::size_t>(nodes_[node].pos);
        // Stops at the first candidate at or before w, or once best is within one byte of the
        // remaining input.
        if (c <= w || best.len + 1 >= r) break;
        bool quick = true;
        // A candidate can only beat best if the byte at best.len matches, so that byte and the
        // three before it are tested first.
        if (best.len >= 3) {
          for (std::size_t k = best.len - 3; k <= best.len; ++k) quick = quick && s_[c + k] == s_[p + k];
        } else {
          quick = s_[c + best.len + 1] == s_[p + best.len + 1];
        }
        if (!quick) continue;
        std::size_t len = 0;
        while (len < r && s_[c + len] == s_[p + len]) ++len;
        if (len > best.len) best = {len, p - c};
      }
      return best;
    }
    // Without a chain (or with only two bytes left), the latest earlier copy of the pair gives a
    // length-2 match at any distance; Run decides whether to keep it.
    if (r >= 2 && pairs_[s_[p] + 256 * s_[p + 1]] >= 0) return {2, p - pairs_[s_[p] + 256 * s_[p + 1]]};
    return best;
  }

  // Adds v as two bytes, low byte first, to a reflected CRC-32 register; crc_ is never inverted at
  // the end.
  void Feed(std::size_t v) {
    for (unsigned b : {unsigned(v & 0xFF), unsigned((v >> 8) & 0xFF)}) {
      crc_ ^= b;
      for (int k = 0; k < 8; ++k) crc_ = (crc_ & 1) ? (crc_ >> 1) ^ 0xEDB88320u : crc_ >> 1;
    }
  }
  void Put(std::size_t b) { out_.push_back(static_cast<std::uint8_t>(b)); }
  // Each 0 byte stands for 255 more; for example, Ext(300) writes 0, then 45.
  void Ext(std::size_t v) {
    for (; v > 255; v -= 255) Put(0);
    Put(v);
  }
  void Lits(std::size_t from, std::size_t n) { out_.insert(out_.end(), s_.begin() + from, s_.begin() + from + n); }
  void Run(std::size_t from, std::size_t n) {
    if (n <= 18) Put(n - 3);
    else Put(0), Ext(n - 18);
    Lits(from, n);
  }

  void Emit(std::size_t n, std::size_t dist, std::size_t ip, std::size_t lit) {
    if (n > 0) Feed(n);
    if (lit > 0) Feed(lit);
    if (n == 0) {
      // The first literals take the one-byte form 17 + lit, which reaches 255 at 238 literals; for
      // example, "aaaa" finds no usable match and gives 0x15 followed by the four bytes.
      if (state_ == -1 && lit <= 238) Put(17 + lit), Lits(ip, lit), state_ = 1;
      else Run(ip, lit), state_ = 2;
      return;
    }
    const std::size_t t = lit <= 3 ? lit : 0, d = dist - 1;
    if (n == 2) {
      Put(t | (d & 3) << 2), Put(d >> 2);
    } else if (n == 3 && d >= 2048 && d <= 3071 && state_ == 2) {
      Put(t | ((d - 2048) & 3) << 2), Put((d - 2048) >> 2);
    } else if (n <= 8 && d < 2048) {
      // For example, in "abcdefgcdefgzab" the 5-byte match at distance 5, followed by one literal,
      // gives 4 << 5 | 4 << 2 | 1 = 0x91, then 0x00.
      Put((n - 1) << 5 | (d & 7) << 2 | t), Put(d >> 3);
    } else if (d < 0x4000) {
      if (n <= 33) Put(0x20 | (n - 2));
      else Put(0x20), Ext(n - 33);
      Put((d & 0x3F) << 2 | t), Put(d >> 6);
    } else {
      // Here e is at least 1, so an M4 token never has the offset 0 that marks the end.
      std::size_t e = d - 0x3FFF, token = 0x10;
      if (e >= 0x4000) token |= 8, e -= 0x4000;
      if (n <= 9) Put(token | (n - 2));
      else Put(token), Ext(n - 9);
      Put((e & 0x3F) << 2 | t), Put(e >> 6);
    }
    if (t > 0) Lits(ip, t), state_ = 3;
    else if (lit >= 4) Run(ip, lit), state_ = 2;
    else state_ = 1;
  }

  void Run() {
    const std::size_t L = s_.size();
    std::size_t p = 0, ip = 0, lit = 0, plen = 0, pdist = 0, bonus = 0;
    while (p < L) {
      // Candidates must lie after w, which keeps every distance at most 0x7FFE.
      const std::size_t w = p > 0x7FFF ? p - 0x7FFF : 0;
      Found m = Find(p, w);
      // A length-2 match is kept only at a distance below 1024 and right after a match followed by
      // one to three literals, the one place its two-byte form is written.
      if (m.len == 2 && !(m.dist < 1024 && plen >= 2 && lit >= 1 && lit <= 3)) m.len = 0;
      if (m.len == 3 && m.dist > 2048 && lit > 3) {
        m.len = 0;
      } else if (L - p >= 4 && m.len >= 2) {
        const Found next = Find(p + 1, w + 1);
        if (lit <= 3 && plen >= 2) bonus = 1;
        if (next.len > m.len + 1 - bonus) Insert(p), ++lit, ++p, m = next;
      }
      if (m.len >= 2) {
        Emit(plen, pdist, ip, lit);
        lit = 0, bonus = 0, plen = m.len, pdist = m.dist;
        // Matches of 80 bytes or more insert none of their positions.
        if (m.len < 80)
          for (std::size_t k = 0; k < m.len; ++k) Insert(p + k);
        p += m.len, ip = p;
      } else {
        Insert(p), ++lit, ++p;
      }
    }
    if (lit > 0 || plen > 0) Emit(plen, pdist, ip, lit);
    // The end marker, which the parser reads as M4 with length 3 and offset 0.
    Put(0x11), Put(0), Put(0);
  }

  // A reference to the caller's input, which must outlive the object.
  const std::vector<std::uint8_t>& s_;
  std::vector<long> heads_, pairs_;
  std::vector<Node> nodes_;
  long next_ = 0;
  // -1 before any output, 1 after a match or the first literals, 2 after a literal run, 3 after
  // one to three carried literals.
  int state_ = -1;
  std::uint32_t crc_ = 0xFFFFFFFFu;
  std::vector<std::uint8_t> out_;
};

}  // namespace quon::lztest

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/tokenizer/rank_table.h"

namespace vantrel::tokenizer {

// Byte-level byte-pair merging of one piece: start from single bytes and repeatedly merge the
// adjacent pair whose concatenation has the lowest rank, the leftmost pair on ties, until no
// adjacent pair is a token. Calls on_part(begin, end) for each resulting token, in order.
//
// Short pieces keep their parts in two small arrays and rescan them for the minimum after
// each merge, which is quadratic but fastest for the lengths real text has. Longer pieces
// (a line without spaces, a run of one character) keep the rank of every current pair in an
// array split into blocks of 32 positions, with a small tree of block minima on top: finding
// the next merge is a look at the root, and a merge rescans the one or two blocks it touched.
// That is O(n) memory (12 bytes a byte) with no stale entries and O(n log n) time, so a
// megabyte-long piece takes 0.1-0.3 s, not the hours of a quadratic rescan. (A heap of
// candidate pairs with lazy invalidation, tried first, took 2-4 times as long and up to twice
// the memory: its stale entries pile up and spill out of the cache.) Both forms order candidates by (rank, position), which is exactly "lowest
// rank, leftmost on ties".
//
// Scratch memory for long pieces; reused across pieces by one thread.
struct BpeScratch {
  std::vector<std::uint32_t> next, prev, pair_rank;
  std::vector<std::uint64_t> tree;
};

inline constexpr std::size_t kShortPiece = 32;

// The short-piece form. REQUIRES: 1 <= n <= kShortPiece.
template <typename OnPart>
void bpe_merge_short(const RankTable& t, const unsigned char* p, std::size_t n, OnPart&& on_part) {
  constexpr std::uint32_t kNo = format::kNoRank;
  {
    std::uint32_t start[kShortPiece + 1];
    std::uint32_t rank[kShortPiece];
    for (std::size_t i = 0; i < n; ++i) start[i] = static_cast<std::uint32_t>(i);
    start[n] = static_cast<std::uint32_t>(n);
    for (std::size_t i = 0; i + 1 < n; ++i) rank[i] = t.pair_rank(p[i], p[i + 1]);
    rank[n - 1] = kNo;
    std::size_t m = n;  // parts; rank[i] merges part i with part i+1, rank[m-1] = kNo
    while (m > 1) {
      std::uint32_t best = kNo;
      std::size_t bi = 0;
      for (std::size_t i = 0; i + 1 < m; ++i) {
        if (rank[i] < best) {
          best = rank[i];
          bi = i;
        }
      }
      if (best == kNo) break;
      std::copy(start + bi + 2, start + m + 1, start + bi + 1);
      std::copy(rank + bi + 2, rank + m, rank + bi + 1);
      --m;
      rank[bi] = bi + 1 < m ? t.rank_of(p + start[bi], start[bi + 2] - start[bi]) : kNo;
      if (bi > 0) rank[bi - 1] = t.rank_of(p + start[bi - 1], start[bi + 1] - start[bi - 1]);
    }
    for (std::size_t i = 0; i < m; ++i) on_part(start[i], start[i + 1]);
  }
}

// The long-piece form; any n >= 1 (tests compare it with a plain quadratic merge).
template <typename OnPart>
void bpe_merge_long(const RankTable& t, const unsigned char* p, std::size_t n, BpeScratch& scratch,
                    OnPart&& on_part) {
  constexpr std::uint32_t kNo = format::kNoRank;
  constexpr std::uint64_t kNone = ~0ull;
  constexpr std::size_t kBlock = 32;
  // Parts are named by their first byte's position; pair[i] is the rank of merging the part at
  // i with its successor, kNo when that is no token or when i is no longer a part.
  auto& next = scratch.next;
  auto& prev = scratch.prev;
  auto& pair = scratch.pair_rank;
  auto& tree = scratch.tree;
  next.resize(n);
  prev.resize(n);
  pair.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    next[i] = static_cast<std::uint32_t>(i + 1);
    prev[i] = static_cast<std::uint32_t>(i - 1);  // unused for i == 0
    pair[i] = i + 1 < n ? t.pair_rank(p[i], p[i + 1]) : kNo;
  }
  // tree[leaves + b] = the least (rank << 32 | position) of block b; tree[k] = min of its children.
  const std::size_t blocks = (n + kBlock - 1) / kBlock;
  std::size_t leaves = 1;
  while (leaves < blocks) leaves <<= 1;
  tree.assign(2 * leaves, kNone);
  auto block_min = [&](std::size_t b) {
    std::uint64_t m = kNone;
    const std::size_t end = std::min(n, (b + 1) * kBlock);
    for (std::size_t i = b * kBlock; i < end; ++i) {
      const std::uint64_t key =
          pair[i] == kNo ? kNone : (static_cast<std::uint64_t>(pair[i]) << 32) | static_cast<std::uint64_t>(i);
      m = key < m ? key : m;
    }
    return m;
  };
  for (std::size_t b = 0; b < blocks; ++b) tree[leaves + b] = block_min(b);
  for (std::size_t k = leaves - 1; k >= 1; --k) tree[k] = std::min(tree[2 * k], tree[2 * k + 1]);
  auto refresh = [&](std::size_t b) {
    std::size_t k = leaves + b;
    tree[k] = block_min(b);
    for (k >>= 1; k >= 1; k >>= 1) {
      const std::uint64_t m = std::min(tree[2 * k], tree[2 * k + 1]);
      if (tree[k] == m) break;
      tree[k] = m;
    }
  };

  while (tree[1] != kNone) {
    const auto i = static_cast<std::uint32_t>(tree[1]);
    const std::uint32_t j = next[i];  // the part merged into i
    const std::uint32_t k = j < n ? next[j] : static_cast<std::uint32_t>(n);
    pair[j] = kNo;
    next[i] = k;
    if (k < n) prev[k] = i;
    pair[i] = k < n ? t.rank_of(p + i, next[k] - i) : kNo;
    std::size_t touched[3] = {i / kBlock, j / kBlock, i / kBlock};
    if (i > 0) {
      const std::uint32_t h = prev[i];
      pair[h] = t.rank_of(p + h, k - h);
      touched[2] = h / kBlock;
    }
    refresh(touched[0]);
    if (touched[1] != touched[0]) refresh(touched[1]);
    if (touched[2] != touched[0] && touched[2] != touched[1]) refresh(touched[2]);
  }
  for (std::size_t i = 0; i < n; i = next[i]) on_part(i, next[i]);
}

// REQUIRES: n >= 1.
template <typename OnPart>
void bpe_merge(const RankTable& t, const unsigned char* p, std::size_t n, BpeScratch& scratch,
               OnPart&& on_part) {
  if (n <= kShortPiece)
    bpe_merge_short(t, p, n, on_part);
  else
    bpe_merge_long(t, p, n, scratch, on_part);
}

}  // namespace vantrel::tokenizer

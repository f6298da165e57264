#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/tokenizer/rank_table.h"

namespace vantrel::tokenizer {

// Byte-level byte-pair merging of one piece: start from single bytes and repeatedly merge the
// adjacent pair whose concatenation has the lowest rank, the leftmost pair on ties, until no
// adjacent pair is a token. Calls on_part(begin, end) for each resulting token, in order.
//
// Short pieces keep their parts in two small arrays and rescan them for the minimum after
// each merge, which is quadratic but fastest for the lengths real text has. Longer pieces
// (a line without spaces, a run of one character) use a heap of candidate pairs with lazy
// invalidation over a linked list of parts: O(n log n), so a megabyte-long piece takes
// milliseconds, not minutes. Both give the same merges: the heap orders by (rank, position),
// which is exactly "lowest rank, leftmost on ties".
//
// Scratch memory for long pieces; reused across pieces by one thread.
struct BpeScratch {
  std::vector<std::uint32_t> next, prev, pair_rank;
  std::vector<std::uint64_t> heap;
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

// The long-piece form; any n >= 1 (tests compare it with the short form).
template <typename OnPart>
void bpe_merge_long(const RankTable& t, const unsigned char* p, std::size_t n, BpeScratch& scratch,
                    OnPart&& on_part) {
  constexpr std::uint32_t kNo = format::kNoRank;
  // Parts are named by their first byte's position.
  auto& next = scratch.next;
  auto& prev = scratch.prev;
  auto& pair = scratch.pair_rank;  // rank of merging the part at i with its successor
  auto& heap = scratch.heap;
  next.resize(n);
  prev.resize(n);
  pair.resize(n);
  heap.clear();
  for (std::size_t i = 0; i < n; ++i) {
    next[i] = static_cast<std::uint32_t>(i + 1);
    prev[i] = static_cast<std::uint32_t>(i - 1);  // unused for i == 0
    pair[i] = i + 1 < n ? t.pair_rank(p[i], p[i + 1]) : kNo;
    if (pair[i] != kNo) heap.push_back((static_cast<std::uint64_t>(pair[i]) << 32) | i);
  }
  const auto later = std::greater<std::uint64_t>();
  std::make_heap(heap.begin(), heap.end(), later);
  constexpr std::uint32_t kDead = kNo - 1;  // never a rank (ranks are < 2^18)
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    const std::uint64_t top = heap.back();
    heap.pop_back();
    const auto i = static_cast<std::uint32_t>(top);
    const auto r = static_cast<std::uint32_t>(top >> 32);
    if (pair[i] != r) continue;  // stale: the part merged or its successor changed
    const std::uint32_t j = next[i];
    const std::uint32_t k = j < n ? next[j] : static_cast<std::uint32_t>(n);
    pair[j] = kDead;
    next[i] = k;
    if (k < n) prev[k] = i;
    pair[i] = k < n ? t.rank_of(p + i, next[k] - i) : kNo;
    if (pair[i] != kNo) {
      heap.push_back((static_cast<std::uint64_t>(pair[i]) << 32) | i);
      std::push_heap(heap.begin(), heap.end(), later);
    }
    if (i > 0) {
      const std::uint32_t h = prev[i];
      pair[h] = t.rank_of(p + h, k - h);
      if (pair[h] != kNo) {
        heap.push_back((static_cast<std::uint64_t>(pair[h]) << 32) | h);
        std::push_heap(heap.begin(), heap.end(), later);
      }
    }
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

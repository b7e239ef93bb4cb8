#include "agent/tokenizer_merge.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <vector>

#include "base/thread_scratch.h"

namespace mivra::agent::bpe {

namespace {

struct Part {
  uint32_t start;
  uint32_t rank;  // rank of this part joined with the next one
};

// Per-thread buffers of MergeHeap, so that a text of many long stretches
// allocates once. Positions are 32-bit: a stretch is a piece of one text
// that fits in memory several times over.
struct HeapScratch {
  // A part's length at its first and at its last byte: the next part starts
  // at start + len[start], the previous one at start - len[start - 1]. A
  // part is a token, shorter than 255 bytes.
  std::vector<uint8_t> len;
  // The rank of the part starting here joined with the next; kNone where no
  // part starts or the pair is no token.
  std::vector<uint32_t> rank;
  std::vector<uint64_t> heap;  // rank << 32 | start; stale entries are skipped
};

struct TreeScratch {
  // As in HeapScratch.
  std::vector<uint8_t> len;
  // A tournament over the pairs: leaf size + i holds rank << 32 | i for the
  // pair of the parts starting at i and after it (rank kNone where there is
  // none), each inner node the least of its children. The root is then the
  // next join, the leftmost among equal ranks. Unlike a heap, an update walks
  // a fixed path with no comparison to guess, and leaves no stale entries.
  std::vector<uint64_t> tree;
};

// The parts around a join at i: h starts the part before it (h == i at the
// start), j started the part joined into i, k starts the part after (k == n
// at the end).
struct Join {
  size_t h, j, k, joined;
  uint64_t atLeft, atRight;  // from BpeRanks::Prefetch, for the pairs at h and at i
};

// Records the join of the part at i with the next one in len, and starts
// loading the ranks of both pairs it makes: each lookup mostly waits for
// memory, and the two waits overlap.
Join join(const BpeRanks& ranks, const unsigned char* p, size_t n, std::vector<uint8_t>& len, size_t i) {
  const size_t j = i + len[i];
  const size_t joined = len[i] + len[j];  // a token, so shorter than 255
  len[i] = len[i + joined - 1] = static_cast<uint8_t>(joined);
  const size_t k = i + joined;
  const size_t h = i > 0 ? i - len[i - 1] : i;
  const uint64_t atRight = k < n ? ranks.Prefetch(p + i, joined + len[k]) : 0;
  const uint64_t atLeft = h < i ? ranks.Prefetch(p + h, len[h] + joined) : 0;
  return {h, j, k, joined, atLeft, atRight};
}

uint64_t treeKey(uint32_t rank, size_t i) { return uint64_t{rank} << 32 | i; }

// Buffers grown past this many bytes are given back after the call, so that
// one huge stretch does not pin its memory for the life of the thread.
constexpr size_t kKeptScratch = size_t{1} << 16;

}  // namespace

int64_t MergeSmall(const BpeRanks& ranks, const unsigned char* p, size_t n) {
  if (n < 2) return static_cast<int64_t>(n);
  Part parts[kSmallStretch + 1];
  for (size_t i = 0; i + 1 < n; ++i) parts[i] = {static_cast<uint32_t>(i), ranks.Rank(p + i, 2)};
  parts[n - 1] = {static_cast<uint32_t>(n - 1), BpeRanks::kNone};
  parts[n] = {static_cast<uint32_t>(n), BpeRanks::kNone};
  size_t len = n + 1;  // parts[len - 1] only marks the end
  // The rank of part i joined with the part after it, the parts being as
  // they are before the join at i is applied.
  const auto joined = [&](size_t i) {
    return i + 3 < len ? ranks.Rank(p + parts[i].start, parts[i + 3].start - parts[i].start) : BpeRanks::kNone;
  };
  while (len > 2) {
    size_t best = 0;
    uint32_t min = BpeRanks::kNone;
    for (size_t i = 0; i + 1 < len; ++i) {
      if (parts[i].rank < min) {
        min = parts[i].rank;
        best = i;
      }
    }
    if (min == BpeRanks::kNone) break;
    parts[best].rank = joined(best);
    if (best > 0) parts[best - 1].rank = joined(best - 1);
    for (size_t i = best + 1; i + 1 < len; ++i) parts[i] = parts[i + 1];
    --len;
  }
  return static_cast<int64_t>(len - 1);
}

int64_t MergeHeap(const BpeRanks& ranks, const unsigned char* p, size_t n) {
  if (n < 2) return static_cast<int64_t>(n);
  HeapScratch& s = base::ThreadScratch<HeapScratch>();
  s.len.assign(n, 1);
  s.rank.resize(n);
  s.heap.clear();
  for (size_t i = 0; i < n; ++i) {
    s.rank[i] = i + 1 < n ? ranks.Rank(p + i, 2) : BpeRanks::kNone;
    if (s.rank[i] != BpeRanks::kNone) s.heap.push_back(uint64_t{s.rank[i]} << 32 | i);
  }
  const auto greater = std::greater<uint64_t>();
  std::make_heap(s.heap.begin(), s.heap.end(), greater);
  // The rank of part i joined with the next, or kNone at the end; at is
  // from BpeRanks::Prefetch of that pair.
  const auto rePair = [&](size_t i, uint64_t at) {
    const size_t j = i + s.len[i];
    s.rank[i] = j < n ? ranks.RankAt(p + i, s.len[i] + s.len[j], at) : BpeRanks::kNone;
    if (s.rank[i] == BpeRanks::kNone) return;
    s.heap.push_back(uint64_t{s.rank[i]} << 32 | i);
    std::push_heap(s.heap.begin(), s.heap.end(), greater);
  };
  int64_t parts = static_cast<int64_t>(n);
  while (!s.heap.empty()) {
    std::pop_heap(s.heap.begin(), s.heap.end(), greater);
    const uint64_t top = s.heap.back();
    s.heap.pop_back();
    const size_t i = top & 0xFFFFFFFFu;
    if (s.rank[i] != top >> 32) continue;
    const Join m = join(ranks, p, n, s.len, i);
    s.rank[m.j] = BpeRanks::kNone;
    --parts;
    rePair(i, m.atRight);
    if (m.h < i) rePair(m.h, m.atLeft);
  }
  if (n > kKeptScratch) s = HeapScratch{};
  return parts;
}

int64_t MergeTree(const BpeRanks& ranks, const unsigned char* p, size_t n) {
  if (n < 2) return static_cast<int64_t>(n);
  TreeScratch& s = base::ThreadScratch<TreeScratch>();
  const size_t size = std::bit_ceil(n);
  s.len.assign(n, 1);
  s.tree.resize(2 * size);
  uint64_t* t = s.tree.data();
  for (size_t i = 0; i < size; ++i) t[size + i] = treeKey(i + 1 < n ? ranks.Rank(p + i, 2) : BpeRanks::kNone, i);
  for (size_t x = size - 1; x > 0; --x) t[x] = std::min(t[2 * x], t[2 * x + 1]);
  // The new least of each node on the way up is carried along, so that a
  // level waits only for its sibling's load, not for the store below it.
  const auto set = [t, size](size_t i, uint32_t rank) {
    uint64_t v = treeKey(rank, i);
    size_t x = size + i;
    t[x] = v;
    for (; x > 1; x >>= 1) {
      v = std::min(v, t[x ^ 1]);
      t[x >> 1] = v;
    }
  };
  int64_t parts = static_cast<int64_t>(n);
  while (t[1] >> 32 != BpeRanks::kNone) {
    const size_t i = t[1] & 0xFFFFFFFFu;
    const Join m = join(ranks, p, n, s.len, i);
    --parts;
    set(m.j, BpeRanks::kNone);
    set(i, m.k < n ? ranks.RankAt(p + i, m.joined + s.len[m.k], m.atRight) : BpeRanks::kNone);
    if (m.h < i) set(m.h, ranks.RankAt(p + m.h, s.len[m.h] + m.joined, m.atLeft));
  }
  if (n > kKeptScratch) s = TreeScratch{};
  return parts;
}

int64_t Merge(const BpeRanks& ranks, const unsigned char* p, size_t n) {
  if (n <= kSmallStretch) return MergeSmall(ranks, p, n);
  if (n <= kTreeStretch) return MergeTree(ranks, p, n);
  return MergeHeap(ranks, p, n);
}

bool NoTokenSpans(const BpeRanks& ranks, const unsigned char* p, size_t n, size_t c) {
  for (size_t a = c; a-- > 0 && c - a < 255;) {
    const size_t reach = std::min(n, a + ranks.LongestFrom(p[a]));
    for (size_t b = c + 1; b <= reach; ++b) {
      if (ranks.Rank(p + a, b - a) != BpeRanks::kNone) return false;
    }
  }
  return true;
}

}  // namespace mivra::agent::bpe

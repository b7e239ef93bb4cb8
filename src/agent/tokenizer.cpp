#include "agent/tokenizer.h"

#include <functional>
#include <memory>
#include <queue>
#include <vector>

#include "agent/o200k_split.h"
#include "base/embed.h"
#include "base/text.h"
#include "embed/o200k_table.h"

namespace mivra::agent {

namespace {

// Pieces up to this size merge in place (quadratic, but tiny and cache
// friendly); longer ones, such as runs of white space, use a heap.
constexpr size_t kShortPiece = 256;

struct Part {
  uint32_t start;
  uint32_t rank;  // rank of this part joined with the next one
};

}  // namespace

const O200kEncoder* O200kEncoder::Shared() {
  static const std::unique_ptr<const O200kEncoder> shared = []() -> std::unique_ptr<const O200kEncoder> {
    const base::EmbeddedFile* f = base::FindEmbedded(embed::o200k_table(), "o200k_table.bin");
    if (f == nullptr) return nullptr;
    auto ranks = BpeRanks::FromImage(f->data, BpeRanks::ImageCheck::kLayout);
    if (!ranks.ok()) return nullptr;
    return std::unique_ptr<const O200kEncoder>(new O200kEncoder(std::move(ranks).value()));
  }();
  return shared.get();
}

base::Result<O200kEncoder> O200kEncoder::FromVocabularyFile(std::string_view json) {
  return O200kEncoder(MIVRA_TRY(BpeRanks::FromVocabularyFile(json, o200k::kPattern)));
}

int64_t O200kEncoder::Count(std::string_view text) const {
  if (base::ValidUTF8(text)) return countValid(text);
  return countValid(base::ToValidUTF8(text));
}

int64_t O200kEncoder::countValid(std::string_view text) const {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  int64_t total = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t end = o200k::PieceEnd(text, i);
    total += countPiece(p + i, end - i);
    i = end;
  }
  return total;
}

int64_t O200kEncoder::countPiece(const unsigned char* p, size_t n) const {
  if (n <= kShortPiece) return n == 1 || ranks_.Rank(p, n) != BpeRanks::kNone ? 1 : mergeShort(p, n);
  // A long piece is encoded as a row of stretches cut where no token can
  // span the cut: merges never join across such a point, and on each side
  // they happen in the same order as in the whole piece, so the counts add
  // up exactly. Most long pieces (minified text, long words) have such points
  // every few bytes, which keeps the work linear and the memory small.
  int64_t total = 0;
  size_t start = 0;
  while (n - start > kShortPiece) {
    const size_t cut = cutAfter(p, start, n);
    const size_t len = cut - start;
    total += len <= kShortPiece ? mergeShort(p + start, len) : mergeLong(p + start, len);
    start = cut;
  }
  return start < n ? total + mergeShort(p + start, n - start) : total;
}

// The end of the next stretch of [start, n): the first safe cut, else n.
// Stretches as short as the cuts allow keep the in-place merge, whose cost
// grows with the square of the length, cheap.
size_t O200kEncoder::cutAfter(const unsigned char* p, size_t start, size_t n) const {
  for (size_t c = start + 1; c < n; ++c) {
    if (!ranks_.Adjacent(p[c - 1], p[c])) return c;
  }
  return n;
}

// Repeatedly joins the adjacent pair of lowest rank, the leftmost one among
// equals, until no pair is a token; the parts left are the tokens.
int64_t O200kEncoder::mergeShort(const unsigned char* p, size_t n) const {
  Part parts[kShortPiece + 1];
  for (size_t i = 0; i + 1 < n; ++i) parts[i] = {static_cast<uint32_t>(i), ranks_.Rank(p + i, 2)};
  parts[n - 1] = {static_cast<uint32_t>(n - 1), BpeRanks::kNone};
  parts[n] = {static_cast<uint32_t>(n), BpeRanks::kNone};
  size_t len = n + 1;  // parts[len - 1] only marks the end
  // The rank of part i joined with the part after it, the parts being as
  // they are before the join at i is applied.
  const auto joined = [&](size_t i) {
    return i + 3 < len ? ranks_.Rank(p + parts[i].start, parts[i + 3].start - parts[i].start) : BpeRanks::kNone;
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

// The same merge order as mergeShort, in n log n: a heap of (rank, start)
// pairs whose stale entries are skipped when popped.
int64_t O200kEncoder::mergeLong(const unsigned char* p, size_t n) const {
  std::vector<uint32_t> next(n), prev(n), rank(n, BpeRanks::kNone);
  std::vector<bool> alive(n, true);
  for (size_t i = 0; i < n; ++i) {
    next[i] = static_cast<uint32_t>(i + 1);  // n marks the end
    prev[i] = static_cast<uint32_t>(i) - 1;  // wraps for the first part; never read there
  }
  const auto pairRank = [&](uint32_t i) {
    const uint32_t j = next[i];
    if (j >= n) return BpeRanks::kNone;
    return ranks_.Rank(p + i, next[j] - i);
  };
  using Item = std::pair<uint32_t, uint32_t>;  // (rank, start)
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    rank[i] = ranks_.Rank(p + i, 2);
    if (rank[i] != BpeRanks::kNone) heap.push({rank[i], i});
  }
  int64_t parts = static_cast<int64_t>(n);
  while (!heap.empty()) {
    const auto [r, i] = heap.top();
    heap.pop();
    if (!alive[i] || rank[i] != r) continue;
    const uint32_t j = next[i];
    alive[j] = false;
    next[i] = next[j];
    if (next[j] < n) prev[next[j]] = i;
    --parts;
    rank[i] = pairRank(i);
    if (rank[i] != BpeRanks::kNone) heap.push({rank[i], i});
    if (i > 0) {
      const uint32_t h = prev[i];
      rank[h] = pairRank(h);
      if (rank[h] != BpeRanks::kNone) heap.push({rank[h], h});
    }
  }
  return parts;
}

}  // namespace mivra::agent

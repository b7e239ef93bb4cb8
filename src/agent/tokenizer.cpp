#include "agent/tokenizer.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <vector>

#include "agent/o200k_split.h"
#include "base/embed.h"
#include "base/text.h"
#include "embed/o200k_base.h"

namespace mivra::agent {

namespace {

// Pieces up to this size merge in place (quadratic, but tiny and cache
// friendly); longer ones, such as runs of white space, use a heap.
constexpr size_t kShortPiece = 256;

struct Part {
  uint32_t start;
  uint32_t rank;  // rank of this part joined with the next one
};

// The text of the top-level string member key of a JSON object. A full parse
// of the multi-megabyte file would cost more than building the table does.
std::optional<std::string> stringField(std::string_view json, std::string_view key) {
  const std::string quoted = "\"" + std::string(key) + "\"";
  size_t i = json.find(quoted);
  if (i == std::string_view::npos) return std::nullopt;
  i = json.find_first_not_of(" \t\r\n", i + quoted.size());
  if (i == std::string_view::npos || json[i] != ':') return std::nullopt;
  i = json.find_first_not_of(" \t\r\n", i + 1);
  if (i == std::string_view::npos || json[i] != '"') return std::nullopt;
  bool escaped = false;
  for (size_t j = i + 1; j < json.size(); ++j) {
    if (json[j] == '\\') {
      escaped = true;
      ++j;
    } else if (json[j] == '"') {
      if (!escaped) return std::string(json.substr(i + 1, j - i - 1));
      try {
        return nlohmann::json::parse(json.substr(i, j - i + 1)).get<std::string>();
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

const O200kEncoder* O200kEncoder::Shared() {
  static const std::unique_ptr<const O200kEncoder> shared = []() -> std::unique_ptr<const O200kEncoder> {
    const base::EmbeddedFile* f = base::FindEmbedded(embed::o200k_base(), "o200k_base.json");
    if (f == nullptr) return nullptr;
    auto enc = FromVocabularyFile(f->data);
    if (!enc.ok()) return nullptr;
    return std::make_unique<const O200kEncoder>(std::move(enc).value());
  }();
  return shared.get();
}

base::Result<O200kEncoder> O200kEncoder::FromVocabularyFile(std::string_view json) {
  const auto pattern = stringField(json, "pat_str");
  const auto ranks = stringField(json, "bpe_ranks");
  if (!pattern || !ranks) return base::Error("vocabulary: missing pat_str or bpe_ranks");
  if (*pattern != o200k::kPattern) return base::Error("vocabulary: unexpected split pattern");
  return O200kEncoder(MIVRA_TRY(BpeRanks::Parse(*ranks)));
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
  if (n == 1 || ranks_.Rank(p, n) != BpeRanks::kNone) return 1;
  return n <= kShortPiece ? mergeShort(p, n) : mergeLong(p, n);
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

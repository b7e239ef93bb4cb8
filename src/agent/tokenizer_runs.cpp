// MergeRuns: the merge of a stretch made of a few runs of one repeated byte.
//
// Why levels give the same count. Only tokens found in the stretch can ever
// be pairs, so the merge is a walk through those tokens' ranks. Suppose
// that, from some point on, no pair ranks below r, and take the pairs of
// rank r: the merge joins the leftmost, and if the pairs that join makes
// (with the parts on its left and right) rank above r, it goes on with the
// next pair of rank r to the right; a pair of rank r can only be made by a
// join of a lower rank, of which there is none. So as long as no join makes
// a pair ranking below its own, each rank is one left-to-right pass that
// joins each matching pair whose left part was not just joined, and the
// passes run in rank order. A pass checks every pair its joins make and
// gives up when one ranks below it (the merge would take that pair next,
// out of the pass's order); the stretch then goes to the heap instead.
//
// A run of one byte holds parts that are all alike, so a pass treats a run
// of equal parts as one node: k equal parts whose pair matches become k/2
// parts, and the pass costs the number of nodes, not of bytes.

#include <algorithm>
#include <cstring>
#include <vector>

#include "agent/tokenizer_merge.h"
#include "base/thread_scratch.h"

namespace mivra::agent::bpe {

namespace {

// More runs than this and the stretch is not worth the levels.
constexpr size_t kMaxRuns = 64;
// A pass may split nodes; past this many the levels give up.
constexpr size_t kMaxNodes = 4096;
constexpr size_t kMaxToken = 254;

// count parts of len bytes each, back to back from start, all the same bytes.
struct Node {
  size_t start;
  size_t len;
  size_t count;
};

// A token found in the stretch: its rank and one place where its bytes are.
struct Level {
  uint32_t rank;
  size_t at;
  size_t len;
};

struct RunScratch {
  std::vector<Node> nodes, next;
  std::vector<Level> levels;
};

// Every token that equals some stretch of the bytes. A stretch that starts
// and ends inside one run is the run's byte repeated, which the run's first
// byte already yields; from the run's other bytes only stretches that leave
// the run are new, and those start in its last kMaxToken bytes.
void findTokens(const BpeRanks& ranks, const unsigned char* p, size_t n, const std::vector<Node>& runs,
                std::vector<Level>& out) {
  out.clear();
  const auto from = [&](size_t a, size_t shortest) {
    const size_t longest = std::min(n - a, ranks.LongestFrom(p[a]));
    for (size_t len = std::max<size_t>(shortest, 2); len <= longest; ++len) {
      const uint32_t r = ranks.Rank(p + a, len);
      if (r != BpeRanks::kNone) out.push_back({r, a, len});
    }
  };
  for (const Node& run : runs) {
    const size_t end = run.start + run.count;
    from(run.start, 2);
    for (size_t a = std::max(run.start + 1, end > kMaxToken ? end - kMaxToken : 0); a < end; ++a) from(a, end - a + 1);
  }
  std::sort(out.begin(), out.end(), [](const Level& a, const Level& b) { return a.rank < b.rank; });
  out.erase(std::unique(out.begin(), out.end(), [](const Level& a, const Level& b) { return a.rank == b.rank; }),
            out.end());
}

// One level: a left-to-right pass that joins each pair of parts equal to
// the token t, skipping a pair whose left part was just joined. It fails
// when a join makes a pair that ranks below t, which the merge would take
// next, out of the order a pass follows.
class Pass {
 public:
  Pass(const BpeRanks& ranks, const unsigned char* p, const Level& t, std::vector<Node>& out)
      : ranks_(ranks), p_(p), t_(t), out_(out) {
    out_.clear();
  }

  void add(const Node& node) {
    const size_t len = node.len;
    size_t start = node.start;
    size_t count = node.count;
    visit({start, len, 1});
    start += len;
    --count;
    if (count > 0 && !pending_) {
      visit({start, len, 1});
      start += len;
      --count;
    }
    if (count == 0) return;
    // pending_ is a part equal to each of the count parts after it.
    const Node part = *pending_;
    pending_.reset();
    if (2 * len != t_.len || !matches(part.start)) {
      emit({part.start, len, count});
      pending_ = Node{start + (count - 1) * len, len, 1};
      lastJoined_ = false;
      return;
    }
    const size_t joins = (count + 1) / 2;
    const Node joined{part.start, t_.len, 1};
    checkAfterLast(joined);
    if (joins >= 2 || count % 2 == 0) check(joined, part);
    if (joins >= 2) check(joined, joined);
    emit({part.start, t_.len, joins});
    if (count % 2 == 0) pending_ = Node{start + (count - 1) * len, len, 1};
    lastJoined_ = count % 2 != 0;
  }

  // False when the pass left the merge's order.
  bool finish() {
    if (pending_) emit(*pending_);
    return !failed_;
  }

 private:
  // The next part in order, q, with the part before it pending or emitted.
  void visit(const Node& q) {
    if (pending_) {
      const Node left = *pending_;
      pending_.reset();
      if (left.len + q.len == t_.len && matches(left.start)) {
        const Node joined{left.start, t_.len, 1};
        checkAfterLast(joined);
        emit(joined);
        lastJoined_ = true;
        return;
      }
      emit(left);
      lastJoined_ = false;
    } else if (lastJoined_) {
      checkAfterLast(q);
    }
    pending_ = q;
    lastJoined_ = false;
  }

  bool matches(size_t start) const { return std::memcmp(p_ + start, p_ + t_.at, t_.len) == 0; }

  // A pair a b made by a join must rank above t.
  void check(const Node& a, const Node& b) {
    const uint32_t r = ranks_.Rank(p_ + a.start, a.len + b.len);
    if (r != BpeRanks::kNone && r < t_.rank) failed_ = true;
  }

  void checkAfterLast(const Node& q) {
    if (out_.empty()) return;
    const Node& last = out_.back();
    check({last.start + (last.count - 1) * last.len, last.len, 1}, q);
  }

  void emit(const Node& node) {
    if (!out_.empty()) {
      Node& last = out_.back();
      if (last.len == node.len && std::memcmp(p_ + last.start, p_ + node.start, node.len) == 0) {
        last.count += node.count;
        return;
      }
    }
    out_.push_back(node);
  }

  const BpeRanks& ranks_;
  const unsigned char* p_;
  const Level& t_;
  std::vector<Node>& out_;
  std::optional<Node> pending_;
  bool lastJoined_ = false;  // the last part emitted was joined in this pass
  bool failed_ = false;
};

}  // namespace

std::optional<int64_t> MergeRuns(const BpeRanks& ranks, const unsigned char* p, size_t n) {
  RunScratch& s = base::ThreadScratch<RunScratch>();
  s.nodes.clear();
  for (size_t i = 0; i < n;) {
    if (s.nodes.size() == kMaxRuns) return std::nullopt;
    size_t j = i + 1;
    while (j < n && p[j] == p[i]) ++j;
    s.nodes.push_back({i, 1, j - i});
    i = j;
  }
  findTokens(ranks, p, n, s.nodes, s.levels);
  for (const Level& t : s.levels) {
    Pass pass(ranks, p, t, s.next);
    for (const Node& node : s.nodes) pass.add(node);
    if (!pass.finish()) return std::nullopt;
    std::swap(s.nodes, s.next);
    if (s.nodes.size() > kMaxNodes) return std::nullopt;
  }
  int64_t parts = 0;
  for (const Node& node : s.nodes) parts += static_cast<int64_t>(node.count);
  return parts;
}

}  // namespace mivra::agent::bpe

/*
 * Filters tree-sitter query matches by the text of their captured nodes. The constructor turns
 * each pattern's flat list of predicate steps into records stored under the pattern's index,
 * compiling regular expressions once. Holds picks the records by the match's pattern_index and
 * asks holds about each, so a match must come from the query given to the constructor. Names and
 * values are copied out of that query, which is not kept.
 */
#include "syntax/query_predicates.h"

#include <re2/re2.h>

namespace mivra::syntax {
namespace {

// Clamps the node's range to source: with 10 bytes, a node at 8 to 14 yields the last two, and one
// starting at 12 yields nothing, where substr would throw.
std::string_view nodeText(TSNode node, std::string_view source) {
  uint32_t s = ts_node_start_byte(node), e = ts_node_end_byte(node);
  if (s > source.size()) return {};
  if (e > source.size()) e = static_cast<uint32_t>(source.size());
  return source.substr(s, e - s);
}

}  // namespace

QueryPredicates::QueryPredicates(const TSQuery* query) {
  uint32_t patterns = ts_query_pattern_count(query);
  by_pattern_.resize(patterns);
  for (uint32_t p = 0; p < patterns; ++p) {
    uint32_t n = 0;
    const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(query, p, &n);
    uint32_t i = 0;
    while (i < n) {
      // A Done step closes each predicate. For eq? with a capture and a string, i is 0, end is 3
      // and the next predicate starts at 4.
      uint32_t end = i;
      while (end < n && steps[end].type != TSQueryPredicateStepTypeDone) ++end;
      // steps[i] is the operator, then the arguments up to end.
      if (end - i >= 3 && steps[i].type == TSQueryPredicateStepTypeString &&
          steps[i + 1].type == TSQueryPredicateStepTypeCapture) {
        uint32_t len = 0;
        std::string name(ts_query_string_value_for_id(query, steps[i].value_id, &len));
        Predicate pred{};
        pred.capture = steps[i + 1].value_id;
        bool known = true;
        if (name.rfind("not-", 0) == 0) {
          pred.negate = true;
          name.erase(0, 4);
        }
        // The any-of? operator keeps its prefix, which is part of its name: not-any-of? arrives
        // here as any-of? with negate set, while any-eq? becomes eq? with any set.
        if (name.rfind("any-", 0) == 0 && name != "any-of?") {
          pred.any = true;
          name.erase(0, 4);
        }
        if (name == "eq?") {
          pred.op = Op::kEq;
        } else if (name == "match?") {
          pred.op = Op::kMatch;
        } else if (name == "any-of?") {
          pred.op = Op::kAnyOf;
        } else {
          known = false;  // lua-match?, set!, is? and friends do not filter here
        }
        for (uint32_t a = i + 2; a < end && known; ++a) {
          if (steps[a].type == TSQueryPredicateStepTypeCapture) {
            pred.arg_is_capture = true;
            pred.arg_capture = steps[a].value_id;
          } else {
            pred.values.emplace_back(ts_query_string_value_for_id(query, steps[a].value_id, &len), len);
          }
        }
        if (known && pred.op == Op::kMatch && !pred.values.empty()) {
          RE2::Options opts;
          opts.set_log_errors(false);
          pred.re = std::make_unique<RE2>(pred.values[0], opts);
          // RE2 has no lookaround or backreferences; a pattern it rejects drops the predicate,
          // which then filters nothing.
          if (!pred.re->ok()) known = false;
        }
        if (known) by_pattern_[p].push_back(std::move(pred));
      }
      i = end + 1;
    }
  }
}

QueryPredicates::~QueryPredicates() = default;

bool QueryPredicates::Holds(const TSQueryMatch& match, std::string_view source) const {
  if (match.pattern_index >= by_pattern_.size()) return true;
  for (const auto& p : by_pattern_[match.pattern_index]) {
    if (!holds(p, match, source)) return false;
  }
  return true;
}

bool QueryPredicates::holds(const Predicate& p, const TSQueryMatch& match, std::string_view source) const {
  std::string_view other;
  if (p.arg_is_capture) {
    for (uint16_t i = 0; i < match.capture_count; ++i) {
      if (match.captures[i].index == p.arg_capture) other = nodeText(match.captures[i].node, source);
    }
  }
  bool seen = false, any_true = false, all_true = true;
  for (uint16_t i = 0; i < match.capture_count; ++i) {
    if (match.captures[i].index != p.capture) continue;
    seen = true;
    std::string_view text = nodeText(match.captures[i].node, source);
    bool r = false;
    switch (p.op) {
      case Op::kEq:
        r = p.arg_is_capture ? text == other : (!p.values.empty() && text == p.values[0]);
        break;
      case Op::kMatch:
        r = p.re && RE2::PartialMatch(text, *p.re);
        break;
      case Op::kAnyOf:
        for (const auto& v : p.values) r = r || text == v;
        break;
    }
    // Negation applies to each node before the results are combined: not-eq? "x" over nodes x and
    // y gives false and true, so it fails unless any is set.
    if (p.negate) r = !r;
    any_true = any_true || r;
    all_true = all_true && r;
  }
  if (!seen) return true;  // the capture is optional and absent in this match
  return p.any ? any_true : all_true;
}

}  // namespace mivra::syntax

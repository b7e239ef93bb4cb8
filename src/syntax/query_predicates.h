#pragma once
// Text predicates of tree-sitter queries (#eq?, #match?, #any-of? and their
// negations), which the runtime parses but leaves to the caller to check.
// Immutable once built: the compiled-query cache shares one per grammar, and
// Holds runs from any number of threads at once.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tree_sitter/api.h>

namespace re2 {
class RE2;
}

namespace mivra::syntax {

class QueryPredicates {
 public:
  explicit QueryPredicates(const TSQuery* query);
  ~QueryPredicates();
  QueryPredicates(const QueryPredicates&) = delete;
  QueryPredicates& operator=(const QueryPredicates&) = delete;

  // True when every predicate of the match's pattern holds. Predicates this
  // class does not know pass.
  bool Holds(const TSQueryMatch& match, std::string_view source) const;

 private:
  enum class Op { kEq, kMatch, kAnyOf };
  struct Predicate {
    Op op;
    bool negate = false;
    bool any = false;  // any-eq?/any-match?: one of the captured nodes suffices
    uint32_t capture = 0;
    bool arg_is_capture = false;
    uint32_t arg_capture = 0;
    std::vector<std::string> values;
    std::unique_ptr<re2::RE2> re;
  };
  bool holds(const Predicate& p, const TSQueryMatch& match, std::string_view source) const;
  std::vector<std::vector<Predicate>> by_pattern_;
};

}  // namespace mivra::syntax

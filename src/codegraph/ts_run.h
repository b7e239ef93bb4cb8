#pragma once
// Running a grammar over one file for the code graph: the parse under a time
// limit on a thread of its own, and compiled queries shared by every thread.

#include <tree_sitter/api.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/language.h"
#include "syntax/tree.h"

namespace mivra::codegraph {

// The parse of content, or none when it failed or did not finish within
// (length / 102400 + 1) seconds. The parse runs on a thread of its own so that
// a scanner that never returns costs the caller at most two more seconds; an
// abandoned parse ends at the runtime's own limit and its tree is dropped.
std::optional<syntax::Tree> ParseWithLimit(const syntax::Language& lang, std::string_view content);

// The time a file of this content may take to parse, (length / 102400 + 1)
// seconds; its queries get as long again, since querying a badly nested tree
// (a file of unbalanced "{(") can cost far more than parsing it did.
std::chrono::seconds ParseLimit(std::string_view content);

// A compiled query; immutable and shareable across threads.
struct Query {
  struct Deleter {
    void operator()(TSQuery* q) const { ts_query_delete(q); }
  };
  std::unique_ptr<TSQuery, Deleter> q;
  std::vector<std::string> capture_names;
};

// nullptr when the source does not compile for the grammar.
std::unique_ptr<Query> CompileQuery(const TSLanguage* grammar, std::string_view source);

// Calls fn(match) for each match of query over the tree, in the runtime's
// match order, until deadline. False when the deadline stopped the query
// before its end: the matches seen are then only part of the file's.
template <typename Fn>
bool ForEachMatch(const Query& query, const syntax::Tree& tree, std::chrono::steady_clock::time_point deadline,
                  Fn&& fn) {
  struct Budget {
    std::chrono::steady_clock::time_point deadline;
    bool expired = false;
  } budget{deadline};
  TSQueryCursorOptions options{};
  options.payload = &budget;
  options.progress_callback = [](TSQueryCursorState* state) {
    auto* b = static_cast<Budget*>(state->payload);
    if (std::chrono::steady_clock::now() >= b->deadline) b->expired = true;
    return b->expired;
  };
  TSQueryCursor* cursor = ts_query_cursor_new();
  ts_query_cursor_exec_with_options(cursor, query.q.get(), ts_tree_root_node(tree.get()), &options);
  TSQueryMatch match;
  while (ts_query_cursor_next_match(cursor, &match)) fn(match);
  ts_query_cursor_delete(cursor);
  return !budget.expired;
}

// Visits root and its descendants in source order (pre-order) without
// recursion, so a deeply nested file cannot exhaust the stack. fn(node)
// returns whether to descend into the node's children.
template <typename Fn>
void ForEachNode(TSNode root, Fn&& fn) {
  TSTreeCursor cur = ts_tree_cursor_new(root);
  for (;;) {
    if (fn(ts_tree_cursor_current_node(&cur)) && ts_tree_cursor_goto_first_child(&cur)) continue;
    while (!ts_tree_cursor_goto_next_sibling(&cur)) {
      if (!ts_tree_cursor_goto_parent(&cur)) {
        ts_tree_cursor_delete(&cur);
        return;
      }
    }
  }
}

// The bytes a node spans, or "" when they lie outside content.
std::string_view NodeText(TSNode node, std::string_view content);

}  // namespace mivra::codegraph

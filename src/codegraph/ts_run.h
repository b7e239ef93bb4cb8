#pragma once
// Running a grammar over one file for the code graph: the parse under a time
// limit on a thread of its own, and compiled queries shared by every thread.

#include <tree_sitter/api.h>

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
// match order.
template <typename Fn>
void ForEachMatch(const Query& query, const syntax::Tree& tree, Fn&& fn) {
  TSQueryCursor* cursor = ts_query_cursor_new();
  ts_query_cursor_exec(cursor, query.q.get(), ts_tree_root_node(tree.get()));
  TSQueryMatch match;
  while (ts_query_cursor_next_match(cursor, &match)) fn(match);
  ts_query_cursor_delete(cursor);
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

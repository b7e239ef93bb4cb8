#pragma once
// Reading cmark-gfm's tree. Internal to the Markdown renderer.

#include <cmark-gfm.h>

#include <string>
#include <string_view>

namespace mivra::term::md {

inline std::string_view TypeName(cmark_node* n) {
  const char* s = cmark_node_get_type_string(n);
  return s ? s : "";
}

// The node's texts; valid while the node lives and is not changed.
inline std::string_view Literal(cmark_node* n) {
  const char* s = cmark_node_get_literal(n);
  return s ? s : "";
}

inline std::string_view Url(cmark_node* n) {
  const char* s = cmark_node_get_url(n);
  return s ? s : "";
}

// Visits the nodes under root in document order without recursion, so any
// depth of nesting is safe: enter(n) before n's children, which are skipped
// when it returns false, and leave(n) after them.
template <typename Enter, typename Leave>
void WalkTree(cmark_node* root, Enter&& enter, Leave&& leave) {
  cmark_node* n = cmark_node_first_child(root);
  while (n) {
    if (enter(n)) {
      if (cmark_node* child = cmark_node_first_child(n)) {
        n = child;
        continue;
      }
    }
    leave(n);
    while (!cmark_node_next(n)) {
      n = cmark_node_parent(n);
      if (n == root || n == nullptr) return;
      leave(n);
    }
    n = cmark_node_next(n);
  }
}

}  // namespace mivra::term::md

#include "syntax/svelte_grammar.h"

// The grammar's own header: the layout of its TSLanguage (ABI 14), which the
// runtime's header hides.
#include "../../third_party/node_modules/tree-sitter-svelte/src/tree_sitter/parser.h"

#include <cstdlib>

extern "C" {
const TSLanguage* tree_sitter_svelte();
void tree_sitter_svelte_external_scanner_destroy(void* payload);
}

namespace mivra::syntax {
namespace {

// The scanner's private state, mirrored from the pinned tree-sitter-svelte
// sources (Scanner in scanner.c, hashmap_s in uthash.h). Only the tag
// table's slots matter: create() callocs them, destroy() releases the
// scanner's arena but not them.
struct TagTable {
  unsigned table_size;
  unsigned size;
  void* slots;  // calloc'd
  void* arena;
};
struct Scanner {
  void* tags;
  void* arena;
  TagTable* table;  // lives in the arena
};

void destroyScanner(void* payload) {
  if (auto* s = static_cast<Scanner*>(payload); s && s->table) {
    std::free(s->table->slots);
    s->table->slots = nullptr;
  }
  tree_sitter_svelte_external_scanner_destroy(payload);
}

}  // namespace

const TSLanguage* SvelteGrammar() {
  static const TSLanguage grammar = [] {
    TSLanguage g = *tree_sitter_svelte();
    g.external_scanner.destroy = destroyScanner;
    return g;
  }();
  return &grammar;
}

}  // namespace mivra::syntax

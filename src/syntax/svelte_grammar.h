#pragma once
// The Svelte grammar, with its scanner's leak closed.

struct TSLanguage;

namespace mivra::syntax {

// The grammar tree_sitter_svelte() describes, except that destroying its
// scanner also frees the tag table the scanner allocates and never frees
// (24 KiB on every parse). Use it in place of tree_sitter_svelte().
const TSLanguage* SvelteGrammar();

}  // namespace mivra::syntax

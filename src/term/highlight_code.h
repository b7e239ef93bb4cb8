#pragma once
// Code highlighting shared by the Markdown renderer's code blocks. Internal
// to the Markdown renderer.

#include <cstddef>
#include <string>
#include <string_view>

#include "term/markdown.h"

namespace mivra::term::md {

// What one render may still spend on highlighting, shared by all its code
// blocks so that a document of many blocks costs no more than one long one.
// Once it is spent, the remaining blocks are shown plain. A block counts at
// least half a kilobyte. (The work each chunk of code may take is
// bounded too; see syntax::HighlightChecksFor.)
struct HighlightBudget {
  size_t bytes = 0;

  static HighlightBudget Fresh();
};

// What a block costs the budget at least: parsing and querying a few lines
// costs about as much as half a kilobyte more, so that an answer of
// many small blocks is bounded as one of a few long ones.
inline constexpr size_t kLeastHighlightCost = 512;

// Whether code of code_bytes (stripped) is highlighted as its first bytes
// are, whatever is added to it: the language has no highlighting, the
// budget is spent, or the code reaches past what highlighting reads.
bool HighlightSettled(size_t code_bytes, std::string_view language, const HighlightBudget& budget);
// Whether HighlightSettled is surely false for code of at most
// max_code_bytes with budget_bytes left: the language is highlighted and the
// code may grow within what highlighting reads.
bool HighlightUnsettled(size_t max_code_bytes, std::string_view language, size_t budget_bytes);

struct HighlightedCode {
  std::string text;
  // Where the code's last chunk of highlighting starts (0: none before
  // it): the rows of the lines before it are those of any longer code that
  // begins with its first open + 1 bytes.
  size_t open = 0;
};

// code, already stripped of control sequences, highlighted for a language
// name or alias within budget, which it spends; plain text when the language
// is unknown or the budget is spent. code goes on from before bytes of its
// block's code that were highlighted apart, cut into chunks where code
// starts; budget is as it was before the block. Chunks hold at least
// chunk_bytes.
HighlightedCode HighlightStripped(std::string_view code, size_t before, std::string_view language,
                                  const MarkdownStyle& style, HighlightBudget& budget, size_t chunk_bytes);

}  // namespace mivra::term::md

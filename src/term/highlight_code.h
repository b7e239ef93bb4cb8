#pragma once
// Code highlighting shared by the Markdown renderer's code blocks. Internal
// to the Markdown renderer.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "term/markdown.h"

namespace mivra::term::md {

// What one render may still spend on highlighting, shared by all its code
// blocks so that a document of many blocks costs no more than one long one.
// Once either is spent, the remaining blocks are shown plain.
struct HighlightBudget {
  std::chrono::steady_clock::time_point deadline;
  size_t bytes = 0;

  static HighlightBudget Fresh();
};

// Whether code of code_bytes (stripped) is highlighted as its first bytes
// are, whatever is added to it: the language has no highlighting, the
// budget is spent, or the code reaches past what highlighting reads.
bool HighlightSettled(size_t code_bytes, std::string_view language, const HighlightBudget& budget);
// Whether HighlightSettled is surely false for code of at most
// max_code_bytes with budget_bytes left: the language is highlighted and the
// code may grow within what highlighting reads.
bool HighlightUnsettled(size_t max_code_bytes, std::string_view language, size_t budget_bytes);

// code, already stripped of control sequences, highlighted for a language
// name or alias within budget, which it spends; plain text when the language
// is unknown or the budget is spent.
std::string HighlightStripped(std::string_view code, std::string_view language, const MarkdownStyle& style,
                              HighlightBudget& budget);

}  // namespace mivra::term::md

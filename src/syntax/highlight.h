#pragma once
// Code highlighting with the grammars' highlight queries.

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "syntax/language.h"
#include "syntax/tree.h"

namespace mivra::syntax {

// One highlighted run of bytes. capture is the query's capture name
// ("keyword", "string.special", …) and stays valid for the whole process.
struct HighlightSpan {
  uint32_t start = 0;
  uint32_t end = 0;  // exclusive
  std::string_view capture;
};

// Highlighting works on at most this many bytes of input, so one huge code
// block cannot stall a frame; the rest is left plain.
inline constexpr size_t kMaxHighlightBytes = 32 * 1024;

// Non-overlapping spans in ascending order. Where captures nest, the inner
// one wins; for the same node the earlier pattern wins. Returns no spans when
// the language has no query, the query does not compile, or parsing and
// querying together take longer than limit. Safe to call from any thread.
std::vector<HighlightSpan> Highlight(const Language& lang, std::string_view code,
                                     std::chrono::microseconds limit = std::chrono::milliseconds(50));

// The spans of code already parsed into tree, as Highlight gives them; none
// once deadline has passed, so a slow query leaves the code plain.
std::vector<HighlightSpan> HighlightTree(const Language& lang, const Tree& tree, std::string_view code,
                                         std::chrono::steady_clock::time_point deadline);

// Compiles the language's highlight query (cached); the error tells where a
// query does not fit its grammar. Fails for a language without a query.
base::Status CheckHighlightQuery(const Language& lang);

}  // namespace mivra::syntax

#pragma once
// Code highlighting with the grammars' highlight queries.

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

// Highlighting is bounded by work rather than time: a text is highlighted
// alike however loaded the machine is, so that two renders of one text are
// the same. The work a highlight of bytes may do, in the runtime's progress
// checks (each about a hundred parser or query steps); past it, the code is
// left plain.
uint64_t HighlightChecksFor(size_t bytes);

// Non-overlapping spans in ascending order. Where captures nest, the inner
// one wins; for the same node the earlier pattern wins. Returns no spans when
// the language has no query, the query does not compile, or parsing or
// querying takes more work than HighlightChecksFor allows. Safe to call from
// any thread.
std::vector<HighlightSpan> Highlight(const Language& lang, std::string_view code);

// The spans of code already parsed into tree, as Highlight gives them; none
// once the query has made max_checks progress checks.
std::vector<HighlightSpan> HighlightTree(const Language& lang, const Tree& tree, std::string_view code,
                                         uint64_t max_checks);

// A chunk of code is parsed on its own once it holds this many bytes (by
// default) and a place to cut it is found.
inline constexpr size_t kChunkBytes = 512;

struct ChunkedSpans {
  std::vector<HighlightSpan> spans;
  // Where the last chunk starts (0: there is one chunk). The spans before
  // it are those of any code that begins with code's first open + 1 bytes.
  size_t open = 0;
};

// Code highlighted as a run of chunks, each parsed and queried on its own,
// so that code growing at its end costs only its last chunk again: the
// chunks before it are decided by the text before their ends and never
// change. A chunk ends before a line that starts at the margin with
// neither a blank nor a line feed and follows an empty line, once it holds
// chunk_bytes (at least 2) and parses without an error or missing node (so
// never within an unclosed string, comment or bracket). After a place
// where it does not parse cleanly, the next one is tried only at twice that
// length, so a text that never parses cleanly costs at most twice its
// parse. Spans as Highlight gives them, within each chunk; at most
// kMaxHighlightBytes of code are read.
ChunkedSpans HighlightChunks(const Language& lang, std::string_view code, size_t chunk_bytes = kChunkBytes);

// Compiles the language's highlight query (cached); the error tells where a
// query does not fit its grammar. Fails for a language without a query.
base::Status CheckHighlightQuery(const Language& lang);

}  // namespace mivra::syntax

/*
 * Turns code into coloured spans: the text is parsed, the language's query runs over the tree, and
 * every byte goes to the shortest capture covering it. Highlight takes this path for one text;
 * HighlightChunks takes it for each piece of a longer one and shifts the spans back to their
 * place. Parsing and querying each have their own allowance of progress checks, and running out of
 * either gives no spans rather than some of them. The only state kept between calls is the cache
 * of compiled queries, filled under a lock.
 */
#include "syntax/highlight.h"

#include <tree_sitter/api.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "syntax/query_predicates.h"
#include "syntax/tree.h"

namespace mivra::syntax {
namespace {

struct QueryDeleter {
  void operator()(TSQuery* q) const { ts_query_delete(q); }
};
struct CursorDeleter {
  void operator()(TSQueryCursor* c) const { ts_query_cursor_delete(c); }
};

// A compiled highlight query; built once per language and then only read.
struct CompiledQuery {
  // Set exactly when error is not, so callers test this pointer. predicates is built from the
  // query and, being declared after it, is destroyed before it.
  std::unique_ptr<TSQuery, QueryDeleter> query;
  std::unique_ptr<QueryPredicates> predicates;
  // Indexed by capture id. Spans hold views into these strings, so they must not change once the
  // query is in the cache.
  std::vector<std::string> capture_names;
  std::optional<base::Error> error;
};

const char* queryErrorName(TSQueryError e) {
  switch (e) {
    case TSQueryErrorSyntax: return "syntax error";
    case TSQueryErrorNodeType: return "unknown node type";
    case TSQueryErrorField: return "unknown field";
    case TSQueryErrorCapture: return "unknown capture";
    case TSQueryErrorStructure: return "impossible pattern";
    case TSQueryErrorLanguage: return "language mismatch";
    default: return "error";
  }
}

CompiledQuery compile(const Language& lang) {
  CompiledQuery out;
  std::string src = HighlightQuerySource(lang);
  std::string ctx = "highlight query " + std::string(lang.name);
  if (src.empty()) {
    out.error = base::Error(ctx + ": none");
    return out;
  }
  uint32_t offset = 0;
  TSQueryError err = TSQueryErrorNone;
  TSQuery* q = ts_query_new(lang.grammar(), src.data(), static_cast<uint32_t>(src.size()), &offset, &err);
  if (q == nullptr) {
    size_t line_end = src.find('\n', offset);
    // Quotes the rest of the offending line, at most 40 bytes: an error at byte 10 with the line
    // feed at byte 25 quotes 15.
    std::string near = src.substr(offset, std::min<size_t>(line_end == std::string::npos ? 40 : line_end - offset, 40));
    out.error = base::Error(ctx + ": " + queryErrorName(err) + " at byte " + std::to_string(offset) + " near \"" +
                            near + "\"");
    return out;
  }
  out.query.reset(q);
  out.predicates = std::make_unique<QueryPredicates>(q);
  for (uint32_t i = 0; i < ts_query_capture_count(q); ++i) {
    uint32_t len = 0;
    const char* name = ts_query_capture_name_for_id(q, i, &len);
    out.capture_names.emplace_back(name, len);
  }
  return out;
}

// lang must be the element inside Languages() itself, not a copy, because its address gives the
// cache index. The lock is held while compiling, so a second thread waits instead of compiling
// again. The returned reference outlives the lock, as a filled entry is never replaced.
const CompiledQuery& queryFor(const Language& lang) {
  static std::mutex mu;
  static std::vector<std::unique_ptr<CompiledQuery>> cache(Languages().size());
  size_t idx = static_cast<size_t>(&lang - Languages().data());
  std::lock_guard lock(mu);
  if (!cache[idx]) cache[idx] = std::make_unique<CompiledQuery>(compile(lang));
  return *cache[idx];
}

// Names that mark text for other tools (spell checking, concealing) rather
// than colour it.
bool ignoredCapture(std::string_view name) {
  return name.empty() || name[0] == '_' || name == "spell" || name == "nospell" || name == "conceal";
}

// The work a query may still do; past it the code stays plain.
struct Budget {
  uint64_t checks_left = 0;
  bool spent = false;
};

// Returning true stops the cursor. With checks_left at 2, two calls count down and the third sets
// spent.
bool queryProgress(TSQueryCursorState* state) {
  auto* b = static_cast<Budget*>(state->payload);
  if (b->checks_left == 0) b->spent = true;
  else --b->checks_left;
  return b->spent;
}

// Work allowed per highlight: ordinary code of the grammars here takes
// about a tenth of it (some 100 to 150 steps per 100 bytes, parsing or
// querying); the rest is for code that the parser recovers from slowly,
// and bounds it.
constexpr uint64_t kChecksBase = 64;
constexpr size_t kBytesPerCheck = 8;

// The best claim on one byte so far. The maximum values let any first capture win; capture -1
// means plain text.
struct Owner {
  uint32_t len = UINT32_MAX;
  uint32_t pattern = UINT32_MAX;
  int32_t capture = -1;
};

void appendShifted(std::vector<HighlightSpan>& out, const std::vector<HighlightSpan>& spans, size_t by) {
  const auto shift = static_cast<uint32_t>(by);
  for (const HighlightSpan& sp : spans) out.push_back({sp.start + shift, sp.end + shift, sp.capture});
}

}  // namespace

base::Status CheckHighlightQuery(const Language& lang) {
  const auto& q = queryFor(lang);
  if (q.error) return *q.error;
  return base::Ok();
}

// 800 bytes get 64 + 100 = 164 checks; the full 32 KiB get 64 + 4096 = 4160.
uint64_t HighlightChecksFor(size_t bytes) { return kChecksBase + bytes / kBytesPerCheck; }

std::vector<HighlightSpan> Highlight(const Language& lang, std::string_view code) {
  if (code.size() > kMaxHighlightBytes) code = code.substr(0, kMaxHighlightBytes);
  const auto& q = queryFor(lang);
  if (!q.query || code.empty()) return {};
  auto tree = ParseCapped(lang, code, HighlightChecksFor(code.size()));
  if (!tree.ok()) return {};
  return HighlightTree(lang, *tree, code, HighlightChecksFor(code.size()));
}

std::vector<HighlightSpan> HighlightTree(const Language& lang, const Tree& tree, std::string_view code,
                                         uint64_t max_checks) {
  const auto& q = queryFor(lang);
  if (!q.query || code.empty() || !tree) return {};
  Budget budget{max_checks};
  std::unique_ptr<TSQueryCursor, CursorDeleter> cursor(ts_query_cursor_new());
  TSQueryCursorOptions options{};
  options.payload = &budget;
  options.progress_callback = queryProgress;
  ts_query_cursor_exec_with_options(cursor.get(), q.query.get(), ts_tree_root_node(tree.get()), &options);

  std::vector<Owner> owner(code.size());
  TSQueryMatch match;
  while (ts_query_cursor_next_match(cursor.get(), &match)) {
    if (budget.spent) return {};
    // Tree-sitter's C library does not evaluate the text conditions of a query itself, so they are
    // tested here.
    if (!q.predicates->Holds(match, code)) continue;
    for (uint16_t i = 0; i < match.capture_count; ++i) {
      const auto& cap = match.captures[i];
      if (ignoredCapture(q.capture_names[cap.index])) continue;
      uint32_t s = ts_node_start_byte(cap.node);
      // The clamp keeps the writes to owner in range. Empty nodes have no byte to colour and are
      // skipped.
      uint32_t e = std::min<uint32_t>(ts_node_end_byte(cap.node), static_cast<uint32_t>(code.size()));
      if (s >= e) continue;
      uint32_t len = e - s;
      for (uint32_t b = s; b < e; ++b) {
        Owner& o = owner[b];
        // Length decides, not the order of the matches. In a 6-byte string with an escape at bytes
        // 2 and 3, the escape wins those two (2 < 6), which gives the spans 0-2, 2-4 and 4-6.
        if (len < o.len || (len == o.len && match.pattern_index < o.pattern)) {
          o = {len, match.pattern_index, static_cast<int32_t>(cap.index)};
        }
      }
    }
  }
  // The cursor stops early, as if the matches had run out, once the budget
  // is spent.
  if (budget.spent) return {};
  std::vector<HighlightSpan> spans;
  for (uint32_t b = 0; b < owner.size();) {
    int32_t c = owner[b].capture;
    // Neighbouring bytes of the same capture become one span, even when they come from different
    // nodes.
    uint32_t e = b + 1;
    while (e < owner.size() && owner[e].capture == c) ++e;
    if (c >= 0) spans.push_back({b, e, q.capture_names[static_cast<size_t>(c)]});
    b = e;
  }
  return spans;
}

ChunkedSpans HighlightChunks(const Language& lang, std::string_view code, size_t chunk_bytes) {
  ChunkedSpans out;
  if (code.size() > kMaxHighlightBytes) code = code.substr(0, kMaxHighlightBytes);
  if (!queryFor(lang).query || code.empty()) return out;
  size_t start = 0;
  chunk_bytes = std::max<size_t>(chunk_bytes, 2);
  size_t want = chunk_bytes;  // the length a chunk must reach before a cut is tried
  // The search moves on by one byte, so pairs may overlap: of three line feeds in a row, the first
  // pair is rejected because its cut lands on the third, and the second pair is tried.
  for (size_t blank = code.find("\n\n"); blank != std::string_view::npos; blank = code.find("\n\n", blank + 1)) {
    const size_t cut = blank + 2;
    // The character after the cut decides whether it is a good one, so a blank line at the very
    // end has to wait for more text.
    if (cut >= code.size()) break;
    if (cut - start < want || code[cut] == ' ' || code[cut] == '\t' || code[cut] == '\n') continue;
    const std::string_view chunk = code.substr(start, cut - start);
    auto tree = ParseCapped(lang, chunk, HighlightChecksFor(chunk.size()));
    if (!tree.ok() || !tree->Clean()) {
      // start stays, so the chunk keeps growing: after a failed try at 600 bytes, the next comes
      // at 1200 or more.
      want = 2 * chunk.size();
      continue;
    }
    // A chunk whose query runs out of checks stays plain without affecting the others.
    appendShifted(out.spans, HighlightTree(lang, *tree, chunk, HighlightChecksFor(chunk.size())), start);
    start = cut;
    want = chunk_bytes;
  }
  out.open = start;
  // The last chunk is highlighted even if it does not parse cleanly. It is never empty, as each
  // cut lies before the end of code.
  appendShifted(out.spans, Highlight(lang, code.substr(start)), start);
  return out;
}

}  // namespace mivra::syntax

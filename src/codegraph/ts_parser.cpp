/*
 * Turns one source file into symbols, references and edges by running tree-sitter queries over its
 * syntax tree. Parse picks the language from the extension, takes the compiled tag query from a
 * cache, parses under a time limit and reads the tags. It needs all definition spans before it can
 * name the parent of a symbol or the caller of a call, so the tags are gone through twice.
 * Inheritance and import edges are added last. The compiled queries are shared between calls under
 * one mutex, and a file that cannot be read in time yields an empty result.
 */
#include "codegraph/ts_parser.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_set>

#include "base/text.h"
#include "codegraph/ts_imports.h"
#include "codegraph/ts_patterns.h"
#include "codegraph/ts_run.h"

namespace mivra::codegraph {
namespace {

using Deadline = std::chrono::steady_clock::time_point;

// The languages the parser reads, by the names their symbols carry, with the
// grammar table's name and the extensions detected as each. Liquid is left
// out: no grammar of it is compiled into the program.
struct TsLang {
  // This name is the key for the query caches, HeritageQuery and ExtractImports, while grammar is
  // used just for FindLanguage. They differ for "c_sharp" and "csharp", so they are not
  // interchangeable.
  std::string_view name;
  std::string_view grammar;
  std::vector<std::string_view> exts;
};

// Built on first use and never freed, so the pointers detect returns into it stay valid until the
// process ends.
const std::vector<TsLang>& tsLangs() {
  static const std::vector<TsLang>* langs = new std::vector<TsLang>{
      {"c", "c", {".c", ".h"}},
      {"c_sharp", "csharp", {".cs"}},
      {"cpp", "cpp", {".cc", ".cpp", ".cxx", ".hpp", ".hh", ".hxx"}},
      {"dart", "dart", {".dart"}},
      {"java", "java", {".java"}},
      {"javascript", "javascript", {".js", ".mjs", ".cjs"}},
      {"kotlin", "kotlin", {".kt", ".kts"}},
      {"lua", "lua", {".lua"}},
      {"luau", "luau", {".luau"}},
      {"pascal", "pascal", {".pas", ".pp", ".inc"}},
      {"php", "php", {".php"}},
      {"python", "python", {".py"}},
      {"ruby", "ruby", {".rb"}},
      {"rust", "rust", {".rs"}},
      {"scala", "scala", {".scala"}},
      {"svelte", "svelte", {".svelte"}},
      {"swift", "swift", {".swift"}},
      {"tsx", "tsx", {".tsx"}},
      {"typescript", "typescript", {".ts"}},
      {"vue", "vue", {".vue"}},
  };
  return *langs;
}

// A slash after the last dot means the dot belongs to a directory, so "a.d/Makefile" has no
// extension. The extension is lower-cased first: "X.CPP" is found as ".cpp".
const TsLang* detect(std::string_view path) {
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find_first_of("/\\", dot) != std::string_view::npos) return nullptr;
  const std::string ext = base::ToLower(path.substr(dot));
  for (const auto& l : tsLangs()) {
    if (std::find(l.exts.begin(), l.exts.end(), ext) != l.exts.end()) return &l;
  }
  return nullptr;
}

// Holds views, not copies: name points into the file's content and kind into the query's capture
// names, so a Tag must not outlive either. Rows count from 0.
struct Tag {
  std::string_view kind;  // "definition.…" or "reference.…"
  std::string_view name;
  uint32_t name_start = 0;
  uint32_t name_row = 0;
  uint32_t full_start = 0, full_end = 0;
  uint32_t full_end_row = 0;
};

// The span covers the bytes from full_start up to but not including full_end. The name is a view
// into the file's content.
struct DefSpan {
  std::string_view name;
  uint32_t name_start, full_start, full_end;
  size_t order;  // position among the definitions, in tag order
};

// The definition spans of one file, sorted by start, answering "the smallest
// span around p, the first in tag order among equal ones". Scanning leftwards
// from p stops once no span further left could be as small as the best so
// far, which for the nested spans of a syntax tree is almost at once.
class Spans {
 public:
  // reach_ is a running maximum over the sorted spans, so it has to be filled after the sort. It
  // lets enclosing stop as soon as no remaining span ends beyond p.
  explicit Spans(std::vector<DefSpan> spans) : s_(std::move(spans)) {
    std::sort(s_.begin(), s_.end(), [](const DefSpan& a, const DefSpan& b) { return a.full_start < b.full_start; });
    uint32_t reach = 0;
    for (const auto& d : s_) reach_.push_back(reach = std::max(reach, d.full_end));
  }
  // skip_name_start leaves out the definition itself.
  const DefSpan* enclosing(uint32_t p, std::optional<uint32_t> skip_name_start) const {
    // Finds the first span starting after p; the spans to its left all start at or before p, so
    // only their ends need checking.
    auto it = std::upper_bound(s_.begin(), s_.end(), p, [](uint32_t v, const DefSpan& d) { return v < d.full_start; });
    const DefSpan* best = nullptr;
    while (it != s_.begin()) {
      // Nothing from here leftwards reaches past p.
      if (reach_[static_cast<size_t>(it - s_.begin()) - 1] <= p) break;
      const DefSpan& d = *--it;
      // A span that starts here and contains p is at least p + 1 - full_start bytes long. With p =
      // 15 and a best of 10 bytes, a start of 5 needs 11 and ends the scan, while a start of 6
      // needs 10 and is still looked at, because a tie is settled by order. The 64-bit sum cannot
      // wrap.
      if (best && static_cast<uint64_t>(p) + 1 - d.full_start > best->full_end - best->full_start) break;
      if (p >= d.full_end || (skip_name_start && d.name_start == *skip_name_start)) continue;
      const uint32_t size = d.full_end - d.full_start, best_size = best ? best->full_end - best->full_start : 0;
      if (!best || size < best_size || (size == best_size && d.order < best->order)) best = &d;
    }
    return best;
  }

 private:
  std::vector<DefSpan> s_;
  std::vector<uint32_t> reach_;  // reach_[i]: the largest end among s_[0..i]
};

class TsParser final : public Parser {
 public:
  std::vector<std::string> Exts() const override {
    std::vector<std::string> out;
    for (const auto& l : tsLangs()) {
      for (auto e : l.exts) out.emplace_back(e);
    }
    return out;
  }
  std::string Lang() const override { return "tree-sitter"; }
  base::Result<ParseResult> Parse(std::string_view path, std::string_view content) const override;

 private:
  // The returned pointer belongs to the cache. A stored query is not replaced or removed, so
  // callers may use it after the lock is released, for as long as the parser lives.
  const Query* tagger(const TsLang& l, const syntax::Language& g) const;
  const Query* heritage(const TsLang& l, const syntax::Language& g) const;
  // Both stop at deadline: tags then gives none, heritageEdges false.
  std::optional<std::vector<Tag>> tags(const Query& q, const syntax::Tree& tree, std::string_view content,
                                       Deadline deadline) const;
  bool heritageEdges(Deadline deadline, const TsLang& l, const syntax::Language& g, std::string_view path,
                     const syntax::Tree& tree,
                     std::string_view content, std::vector<Edge>& out) const;

  // Parse is const yet fills the caches, hence mutable. The lock is held while compiling, so a
  // second thread wanting the same language waits and then finds the query stored.
  mutable std::mutex mu_;
  mutable std::map<std::string_view, std::unique_ptr<Query>> taggers_;  // guarded by mu_
  mutable std::map<std::string_view, std::unique_ptr<Query>> queries_;  // guarded by mu_; null after a failure
};

// Each pattern is tried alone first: a grammar that lacks one node type
// rejects a joined query whole.
const Query* TsParser::tagger(const TsLang& l, const syntax::Language& g) const {
  std::lock_guard lock(mu_);
  auto it = taggers_.find(l.name);
  if (it != taggers_.end()) return it->second.get();
  std::string joined;
  std::unordered_set<std::string_view> seen;
  for (auto p : TagPatterns()) {
    // A repeated pattern would match the same node twice and give duplicate tags, so it is dropped
    // before the trial compile.
    if (!seen.insert(p).second || !CompileQuery(g.grammar(), p)) continue;
    joined.append(p).push_back('\n');
  }
  auto q = CompileQuery(g.grammar(), joined);
  // Nothing is stored on failure, so the next file of this language tries again; heritage does
  // store its null.
  if (!q) return nullptr;
  return (taggers_[l.name] = std::move(q)).get();
}

const Query* TsParser::heritage(const TsLang& l, const syntax::Language& g) const {
  std::lock_guard lock(mu_);
  auto it = queries_.find(l.name);
  if (it != queries_.end()) return it->second.get();
  auto src = HeritageQuery(l.name);
  auto q = src.empty() ? nullptr : CompileQuery(g.grammar(), src);
  // Null is stored as well, both for a language without a query and for a query the grammar
  // rejects, so neither is compiled again for each file.
  return (queries_[l.name] = std::move(q)).get();
}

// A match becomes a tag only if it has both a "name" capture and a second one, whose name becomes
// the kind and whose node gives the full span. Tags gathered before the deadline struck are
// discarded, so callers don't see a partial list.
std::optional<std::vector<Tag>> TsParser::tags(const Query& q, const syntax::Tree& tree, std::string_view content,
                                               Deadline deadline) const {
  std::vector<Tag> out;
  const bool whole = ForEachMatch(q, tree, deadline, [&](const TSQueryMatch& m) {
    Tag t;
    bool has_name = false, has_outer = false;
    for (uint16_t i = 0; i < m.capture_count; ++i) {
      const auto& c = m.captures[i];
      const std::string& cname = q.capture_names[c.index];
      if (cname == "name") {
        t.name = NodeText(c.node, content);
        t.name_start = ts_node_start_byte(c.node);
        t.name_row = ts_node_start_point(c.node).row;
        has_name = true;
      } else {
        t.kind = cname;
        t.full_start = ts_node_start_byte(c.node);
        t.full_end = ts_node_end_byte(c.node);
        t.full_end_row = ts_node_end_point(c.node).row;
        has_outer = true;
      }
    }
    if (has_name && has_outer) out.push_back(t);
  });
  if (!whole) return std::nullopt;
  return out;
}

bool TsParser::heritageEdges(Deadline deadline, const TsLang& l, const syntax::Language& g, std::string_view path,
                             const syntax::Tree& tree, std::string_view content, std::vector<Edge>& out) const {
  const Query* q = heritage(l, g);
  // Having no query is not a failure: returning false here would make Parse throw away the whole
  // file.
  if (!q) return true;
  std::unordered_set<std::string> seen;
  return ForEachMatch(*q, tree, deadline, [&](const TSQueryMatch& m) {
    std::string_view type;
    int64_t line = 0;
    // The type is looked up in a pass of its own because it may come after the capture it pairs
    // with: in Rust's "impl Draw for Circle" the trait comes first, and the edge is Circle
    // implements Draw.
    for (uint16_t i = 0; i < m.capture_count; ++i) {
      if (q->capture_names[m.captures[i].index] != "type") continue;
      type = NodeText(m.captures[i].node, content);
      line = ts_node_start_point(m.captures[i].node).row + 1;
    }
    if (type.empty()) return;
    for (uint16_t i = 0; i < m.capture_count; ++i) {
      const std::string& cname = q->capture_names[m.captures[i].index];
      if (cname != "impl" && cname != "super") continue;
      const std::string kind = cname == "impl" ? "implements" : "extends";
      const std::string target(NodeText(m.captures[i].node, content));
      // Several matches can repeat the same pair, so the first one wins and sets the line. The
      // zero bytes keep "ab" with "c" apart from "a" with "bc".
      std::string key = std::string(type) + '\0' + target + '\0' + kind;
      if (!seen.insert(std::move(key)).second) continue;
      out.push_back({std::string(type), target, "", kind, std::string(path), line});
    }
  });
}

// An unknown extension, a missing grammar, a failed query or a failed parse each return an empty
// but successful result, so callers cannot tell these from a file with no symbols.
base::Result<ParseResult> TsParser::Parse(std::string_view path, std::string_view content) const {
  ParseResult r;
  const TsLang* l = detect(path);
  const syntax::Language* g = l ? syntax::FindLanguage(l->grammar) : nullptr;
  if (!g) return r;
  const Query* q = tagger(*l, *g);
  if (!q) return r;
  auto tree = ParseWithLimit(*g, content);
  if (!tree || !*tree) return r;

  // A file whose queries run past their time (a tree nested as deep as the
  // file is long) is left out whole, as a parse that ran out of time is.
  const Deadline deadline = std::chrono::steady_clock::now() + ParseLimit(content);
  const std::optional<std::vector<Tag>> tagged = tags(*q, *tree, content, deadline);
  if (!tagged) return r;
  const std::vector<Tag>& all = *tagged;
  std::vector<DefSpan> defs;
  for (const auto& t : all) {
    // defs.size() is read before the push, so order counts from 0 in tag order and settles ties
    // between spans of equal size.
    if (t.kind.starts_with("definition.")) defs.push_back({t.name, t.name_start, t.full_start, t.full_end, defs.size()});
  }
  const Spans spans(std::move(defs));
  const std::string file(path);
  for (const auto& t : all) {
    const int64_t line = t.name_row + 1;
    if (t.kind.starts_with("definition.")) {
      // A definition's own span contains its name, so without the skip it would be its own parent.
      // For a method f inside class A the smallest remaining span is A's.
      const DefSpan* c = spans.enclosing(t.name_start, t.name_start);
      // Dropping 11 characters removes "definition." from the kind. Rows become lines by adding 1,
      // and the last value is true for a non-empty name that does not start with an underscore.
      Symbol s{std::string(t.name), tsKind(t.kind.substr(11)), file, line, t.full_end_row + 1,
               c ? std::string(c->name) : "", "", std::string(l->name), !t.name.empty() && t.name[0] != '_'};
      r.Symbols.push_back(std::move(s));
    } else if (t.kind.starts_with("reference.")) {
      r.Refs.push_back({std::string(t.name), file, line});
      if (t.kind != "reference.call") continue;
      // Nothing is skipped here, so a call to g inside f gives the edge f to g, and a recursive
      // call gives f to f. A call outside any definition keeps its reference but gets no edge.
      const DefSpan* c = spans.enclosing(t.name_start, std::nullopt);
      if (c && !c->name.empty()) r.Edges.push_back({std::string(c->name), std::string(t.name), "", "call", file, line});
    }
  }
  // The deadline is the one tags already drew on, so both queries share one time budget. Running
  // out here also drops the symbols and references already in r.
  if (!heritageEdges(deadline, *l, *g, path, *tree, content, r.Edges)) return ParseResult{};
  for (auto& imp : ExtractImports(l->name, *tree, content)) {
    r.Edges.push_back({file, std::move(imp.text), "", "import", file, imp.line});
  }
  return r;
}

}  // namespace

// Suffixes not listed fall through to "type", which is how class, interface and constructor
// definitions get their kind.
std::string tsKind(std::string_view suffix) {
  if (suffix == "function") return "func";
  if (suffix == "method") return "method";
  if (suffix == "variable") return "var";
  if (suffix == "constant") return "const";
  if (suffix == "field" || suffix == "member" || suffix == "property") return "field";
  return "type";
}

// Apart from "go", the entries mirror the table in HeritageQuery; a language added there has to be
// added here too, in sorted position.
const std::vector<std::string>& HeritageLangs() {
  static const std::vector<std::string>* langs = new std::vector<std::string>{
      "c_sharp", "cpp", "dart", "go", "java", "javascript", "kotlin", "php",
      "python", "ruby", "rust", "scala", "swift", "tsx", "typescript"};
  return *langs;
}

// The query caches live in the parser object, so sharing one parser saves compiling the queries
// again.
std::shared_ptr<const Parser> NewTreeSitterParser() { return std::make_shared<TsParser>(); }

}  // namespace mivra::codegraph

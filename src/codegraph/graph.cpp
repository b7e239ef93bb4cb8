/*
 * Keeps symbols, references and edges as raw lists in arrival order, and files them in hash maps
 * keyed by name or file for the queries to read. The add methods fill both sides together, so
 * rebuildFromRaw can replay the raw lists into an equal graph. A query looks up or scans its
 * matches, copies them, sorts the copy stably and, where a maximum applies, cuts it. Impact
 * instead walks the maps backwards, breadth first, through reverseDeps.
 */
#include "codegraph/graph.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

#include "base/text.h"
#include "codegraph/fold.h"

namespace mivra::codegraph {
namespace {

// Sorts are stable so that an answer lists equal positions in the order the
// walk found them, the same on every run.

template <typename T>
bool byPosition(const T& a, const T& b) {
  if (a.File != b.File) return a.File < b.File;
  return a.Line < b.Line;
}

template <typename T>
Page<T> cut(std::vector<T> items, int64_t max) {
  Page<T> p;
  p.total = static_cast<int64_t>(items.size());
  // total is taken before this, so 10 items with a max of 3 give 3 items and a total of 10.
  if (max > 0 && max < p.total) items.resize(static_cast<size_t>(max));
  p.items = std::move(items);
  return p;
}

// Despite the name, the order is by the edge's own file and line, not by its To.
std::vector<Edge> sortEdgesByTarget(std::vector<Edge> edges) {
  std::stable_sort(edges.begin(), edges.end(), byPosition<Edge>);
  return edges;
}

Page<Edge> capEdges(const std::vector<Edge>& edges, int64_t max) { return cut(sortEdgesByTarget(edges), max); }

}  // namespace

// Both parts are views into text, which must outlive them. Without a dot the qualifier is empty
// and the whole text is the short name.
std::pair<std::string_view, std::string_view> splitQualified(std::string_view text) {
  auto dot = text.rfind('.');
  if (dot == std::string_view::npos) return {std::string_view(), text};
  return {text.substr(0, dot), text.substr(dot + 1)};
}

void Graph::addSymbol(Symbol s) {
  // The size before the push is the index the symbol is about to get, and the name has to be read
  // before s is moved away.
  def_by_name_[s.Name].push_back(symbols_.size());
  symbols_.push_back(std::move(s));
}

void Graph::addRef(Ref r) {
  refs_by_name_[r.Name].push_back(r);
  raw_refs_.push_back(std::move(r));
}

void Graph::addEdge(const Edge& e) {
  raw_edges_.push_back(e);
  if (e.Kind == "call") {
    Edge c = e;
    // The default goes into a copy, so raw_edges_ keeps the empty ToQual it was given. It also
    // makes the comparison below file such an edge once, not twice.
    if (c.ToQual.empty()) c.ToQual = c.To;
    callee_idx_[c.To].push_back(c);
    if (c.ToQual != c.To) callee_idx_[c.ToQual].push_back(c);
    caller_idx_[c.From].push_back(c);
    // A call from "Server.Run" to "Close" with ToQual "Conn.Close" is found by Callers under
    // "Close" and "Conn.Close", and by Callees under "Server.Run" and "Run".
    auto [qual, short_name] = splitQualified(c.From);
    if (short_name != c.From) caller_idx_[std::string(short_name)].push_back(c);
  } else if (e.Kind == "import") {
    imports_by_[e.File].push_back(e);
  } else if (e.Kind == "extends") {
    ext_from_[e.From].push_back(e);
    ext_to_[e.To].push_back(e);
  } else if (e.Kind == "implements") {
    impl_from_[e.From].push_back(e);
    impl_to_[e.To].push_back(e);
  }
}

Graph rebuildFromRaw(RawGraph raw) {
  Graph g;
  for (auto& s : raw.Symbols) g.addSymbol(std::move(s));
  for (auto& r : raw.Refs) g.addRef(std::move(r));
  for (const auto& e : raw.Edges) g.addEdge(e);
  return g;
}

const std::vector<Edge>& Graph::lookup(const EdgeMap& m, std::string_view key) {
  // A missing key needs something to refer to; this vector is never destroyed, so the reference
  // stays valid even during shutdown.
  static const std::vector<Edge>* empty = new std::vector<Edge>();
  auto it = m.find(std::string(key));
  return it == m.end() ? *empty : it->second;
}

std::vector<Symbol> Graph::Def(std::string_view name) const {
  auto [qual, short_name] = splitQualified(name);
  std::vector<Symbol> out;
  auto it = def_by_name_.find(std::string(short_name));
  if (it == def_by_name_.end()) return out;
  for (size_t i : it->second) {
    const Symbol& s = symbols_[i];
    // The short name must match exactly, but the qualifier goes through EqualFold against the
    // whole container. An empty qualifier accepts every container.
    if (!qual.empty() && !EqualFold(s.Container, qual)) continue;
    out.push_back(s);
  }
  std::stable_sort(out.begin(), out.end(), byPosition<Symbol>);
  return out;
}

Page<Symbol> Graph::FindSymbols(std::string_view query, std::string_view kind, int64_t max) const {
  const std::string q = base::ToLower(query);
  std::vector<Symbol> out;
  for (const Symbol& s : symbols_) {
    if (!kind.empty() && s.Kind != kind) continue;
    // The query is matched as a substring of the bare name and is not split at dots, so
    // "Server.Run" does not find a Run whose container is Server. An empty query matches all
    // names.
    if (!q.empty() && base::ToLower(s.Name).find(q) == std::string::npos) continue;
    out.push_back(s);
  }
  std::stable_sort(out.begin(), out.end(), byPosition<Symbol>);
  return cut(std::move(out), max);
}

Page<Ref> Graph::Refs(std::string_view name, int64_t max) const {
  // The qualifier is dropped: "a.Run" and "b.Run" give the same references.
  auto it = refs_by_name_.find(std::string(splitQualified(name).second));
  std::vector<Ref> out;
  if (it != refs_by_name_.end()) out = it->second;
  std::stable_sort(out.begin(), out.end(), byPosition<Ref>);
  return cut(std::move(out), max);
}

Page<Edge> Graph::Callers(std::string_view name, int64_t max) const {
  const auto* list = &lookup(callee_idx_, name);
  auto short_name = splitQualified(name).second;
  // The short name is tried only when the full one has no callers, so a known "Conn.Close" stays
  // narrow while an unknown "X.Close" widens to the callers of any Close.
  if (list->empty() && short_name != name) list = &lookup(callee_idx_, short_name);
  return capEdges(*list, max);
}

// No fallback is needed for a plain short name, since addEdge files each call under both the full
// and the short caller.
Page<Edge> Graph::Callees(std::string_view name, int64_t max) const { return capEdges(lookup(caller_idx_, name), max); }

std::vector<Edge> Graph::Imports(std::string_view file) const {
  std::vector<Edge> out = lookup(imports_by_, file);
  std::stable_sort(out.begin(), out.end(), [](const Edge& a, const Edge& b) { return a.To < b.To; });
  return out;
}

std::vector<Symbol> Graph::Outline(std::string_view file) const {
  std::vector<Symbol> out;
  for (const Symbol& s : symbols_) {
    if (s.File == file) out.push_back(s);
  }
  std::stable_sort(out.begin(), out.end(), [](const Symbol& a, const Symbol& b) { return a.Line < b.Line; });
  return out;
}

std::vector<Edge> Graph::Implementers(std::string_view name) const {
  return sortEdgesByTarget(lookup(impl_to_, splitQualified(name).second));
}

std::vector<Edge> Graph::Subtypes(std::string_view name) const {
  return sortEdgesByTarget(lookup(ext_to_, splitQualified(name).second));
}

std::vector<Edge> Graph::Supertypes(std::string_view name) const {
  auto short_name = splitQualified(name).second;
  std::vector<Edge> out = lookup(ext_from_, short_name);
  const auto& impl = lookup(impl_from_, short_name);
  out.insert(out.end(), impl.begin(), impl.end());
  return sortEdgesByTarget(std::move(out));
}

// The pointers refer to edges inside the maps and hold only while the graph is unchanged. Full and
// short keys are both read, so one edge can come back twice; Impact drops the repeat through its
// visited set.
std::vector<const Edge*> Graph::reverseDeps(std::string_view name) const {
  std::vector<const Edge*> out;
  auto add = [&](std::string_view key) {
    for (const EdgeMap* m : {&callee_idx_, &impl_to_, &ext_to_}) {
      for (const Edge& e : lookup(*m, key)) out.push_back(&e);
    }
  };
  add(name);
  auto short_name = splitQualified(name).second;
  if (short_name != name) add(short_name);
  return out;
}

Page<ImpactNode> Graph::Impact(std::string_view name, int64_t depth, int64_t max) const {
  const int64_t effective = depth > 0 ? depth : 3;
  // Seeding both spellings keeps a call cycle from reporting the starting symbol as affected by
  // itself.
  std::unordered_set<std::string> visited{std::string(name), std::string(splitQualified(name).second)};
  struct qi {
    std::string name;
    int64_t hop;
  };
  std::deque<qi> queue{{std::string(name), 0}};
  std::vector<ImpactNode> out;
  while (!queue.empty()) {
    qi cur = std::move(queue.front());
    queue.pop_front();
    // If A calls B and B calls C, Impact on C with depth 1 gives B at hop 1; depth 2 also expands
    // B and gives A at hop 2.
    if (cur.hop >= effective) continue;
    for (const Edge* e : reverseDeps(cur.name)) {
      // Names are marked when found, not when expanded. As the queue is first in, first out, the
      // recorded hop is the shortest one, and Via, File and Line come from the edge that reached
      // the name first.
      if (!visited.insert(e->From).second) continue;
      out.push_back({e->From, cur.hop + 1, e->Kind, e->File, e->Line});
      queue.push_back({e->From, cur.hop + 1});
    }
  }
  // Sorting by hop first means that a cut drops the most distant dependents.
  std::stable_sort(out.begin(), out.end(), [](const ImpactNode& a, const ImpactNode& b) {
    if (a.Hop != b.Hop) return a.Hop < b.Hop;
    return a.Name < b.Name;
  });
  return cut(std::move(out), max);
}

}  // namespace mivra::codegraph

#pragma once
// The code graph of one workspace: definitions, references and edges, with
// the lookup maps the queries use. Filled by one thread, then handed over
// whole and only read; queries copy before they sort, so any number of
// threads may query one graph at once.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mivra::codegraph {

// Symbol kinds: "func", "method", "type", "var", "const", "field".
// Edge kinds: "call", "import", "extends", "implements".

struct Symbol {
  std::string Name;
  std::string Kind;
  std::string File;  // relative to the workspace root, "/" separated
  int64_t Line = 0;
  int64_t EndLine = 0;
  std::string Container;
  std::string Signature;
  std::string Lang;
  bool Exported = false;

  std::string QualifiedName() const { return Container.empty() ? Name : Container + "." + Name; }
  bool operator==(const Symbol&) const = default;
};

struct Ref {
  std::string Name;
  std::string File;
  int64_t Line = 0;
  bool operator==(const Ref&) const = default;
};

struct Edge {
  std::string From;
  std::string To;
  std::string ToQual;
  std::string Kind;
  std::string File;
  int64_t Line = 0;
  bool operator==(const Edge&) const = default;
};

struct ImpactNode {
  std::string Name;
  int64_t Hop = 0;
  std::string Via;
  std::string File;
  int64_t Line = 0;
  bool operator==(const ImpactNode&) const = default;
};

// A list cut to a maximum, with the length it had before the cut.
template <typename T>
struct Page {
  std::vector<T> items;
  int64_t total = 0;
};

// (qualifier, short name) around the last ".": "a.b.C" → ("a.b", "C").
std::pair<std::string_view, std::string_view> splitQualified(std::string_view text);

// What a walk found, in the order found, before any lookup map is made: all
// the child build has to send.
struct RawGraph {
  std::vector<Symbol> Symbols;
  std::vector<Ref> Refs;
  std::vector<Edge> Edges;
};

class Graph {
 public:
  void addSymbol(Symbol s);
  void addRef(Ref r);
  void addEdge(const Edge& e);

  const std::vector<Symbol>& Symbols() const { return symbols_; }
  const std::vector<Ref>& RawRefs() const { return raw_refs_; }
  const std::vector<Edge>& RawEdges() const { return raw_edges_; }

  // A max of 0 or below never cuts.
  std::vector<Symbol> Def(std::string_view name) const;
  Page<Symbol> FindSymbols(std::string_view query, std::string_view kind, int64_t max) const;
  Page<Ref> Refs(std::string_view name, int64_t max) const;
  Page<Edge> Callers(std::string_view name, int64_t max) const;
  Page<Edge> Callees(std::string_view name, int64_t max) const;
  std::vector<Edge> Imports(std::string_view file) const;
  std::vector<Symbol> Outline(std::string_view file) const;
  std::vector<Edge> Implementers(std::string_view name) const;
  std::vector<Edge> Subtypes(std::string_view name) const;
  std::vector<Edge> Supertypes(std::string_view name) const;
  // A depth of 0 or below searches three hops.
  Page<ImpactNode> Impact(std::string_view name, int64_t depth, int64_t max) const;

 private:
  using EdgeMap = std::unordered_map<std::string, std::vector<Edge>>;
  static const std::vector<Edge>& lookup(const EdgeMap& m, std::string_view key);
  std::vector<const Edge*> reverseDeps(std::string_view name) const;

  std::vector<Symbol> symbols_;
  std::vector<Ref> raw_refs_;
  std::vector<Edge> raw_edges_;
  std::unordered_map<std::string, std::vector<size_t>> def_by_name_;
  std::unordered_map<std::string, std::vector<Ref>> refs_by_name_;
  EdgeMap callee_idx_, caller_idx_, imports_by_, ext_from_, ext_to_, impl_from_, impl_to_;
};

// A graph of the raw items: symbols, then references, then edges, each in
// list order, so its maps equal those of the graph they were taken from.
Graph rebuildFromRaw(RawGraph raw);

}  // namespace mivra::codegraph

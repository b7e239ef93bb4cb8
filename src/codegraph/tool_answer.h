#pragma once
// The CodeGraph tool's answers: one query of the workspace graph per call,
// turned into the text the model reads.

#include <cstdint>
#include <string>
#include <vector>

#include "codegraph/graph.h"
#include "codegraph/index.h"

namespace mivra::codegraph {

// The tool's arguments after reading: op lower-cased and trimmed, the texts
// trimmed, max already defaulted to 60.
struct ToolRequest {
  std::string op{};
  std::string name{};
  std::string path{};
  std::string kind{};
  int64_t max = 60;
  int64_t depth = 3;
};

struct ToolAnswer {
  std::string text;
  bool ok = false;
  bool operator==(const ToolAnswer&) const = default;
};

// index is null before the workspace is known.
ToolAnswer AnswerCodeGraph(Index* index, const ToolRequest& req);

std::string formatSymbols(const std::string& title, const std::vector<Symbol>& symbols, int64_t total);
std::string formatRefs(const std::string& name, const std::vector<Ref>& refs, int64_t total);
std::string formatCallers(const std::string& name, const std::vector<Edge>& edges, int64_t total);
std::string formatCallees(const std::string& name, const std::vector<Edge>& edges, int64_t total);
enum class Side { kFrom, kTarget };
std::string formatHierarchy(const std::string& title, const std::string& arrow, const std::vector<Edge>& edges,
                            Side side);
std::string formatImpact(const std::string& name, int64_t depth, const std::vector<ImpactNode>& nodes, int64_t total);
std::string formatImports(const std::string& path, const std::vector<Edge>& edges);
std::string cgHeritageEmptyHint();

}  // namespace mivra::codegraph

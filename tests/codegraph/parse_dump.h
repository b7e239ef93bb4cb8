/*
 * Flattens the symbols and edges of a parse result into one string each, in the order the parser
 * gave them, so a test can match a whole result at once and order stays checkable. mustParse
 * supplies the result that the two line functions take.
 */
#pragma once
// Parse results as short lines, for comparing against expected tables.

#include <algorithm>
#include <string>
#include <vector>

#include "codegraph/parser.h"

namespace mivra::codegraph {

// "kind Container.Name @line-endline lang exported"
inline std::vector<std::string> symbolLines(const ParseResult& r) {
  std::vector<std::string> out;
  for (const auto& s : r.Symbols) {
    out.push_back(s.Kind + " " + s.QualifiedName() + " @" + std::to_string(s.Line) + "-" + std::to_string(s.EndLine) +
                  " " + s.Lang + (s.Exported ? " exp" : ""));
  }
  return out;
}

// "kind From->To(ToQual) @line"
inline std::vector<std::string> edgeLines(const ParseResult& r) {
  std::vector<std::string> out;
  for (const auto& e : r.Edges) {
    out.push_back(e.Kind + " " + e.From + "->" + e.To + (e.ToQual.empty() ? "" : "(" + e.ToQual + ")") + " @" +
                  std::to_string(e.Line));
  }
  return out;
}

// A failed parse becomes an empty result; call Parse directly where the error itself matters.
inline ParseResult mustParse(const Parser& p, std::string_view path, std::string_view content) {
  auto r = p.Parse(path, content);
  return r.ok() ? std::move(r).take() : ParseResult{};
}

}  // namespace mivra::codegraph

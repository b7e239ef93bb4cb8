#pragma once
// The query texts of the tree-sitter parser.

#include <span>
#include <string_view>

namespace mivra::codegraph {

// The generic tag patterns; each language uses those its grammar accepts.
std::span<const std::string_view> TagPatterns();

// The inheritance query of a language, or "" when it has none.
std::string_view HeritageQuery(std::string_view lang);

}  // namespace mivra::codegraph

#include "codegraph/go_precise.h"

namespace mivra::codegraph {

std::optional<std::vector<Edge>> goPreciseCallEdges(const std::string&) { return std::nullopt; }

}  // namespace mivra::codegraph

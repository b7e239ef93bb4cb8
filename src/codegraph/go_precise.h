#pragma once
// The precise mode of Go: the workspace's module loaded with full type
// information by a small helper program written in Go, run with the Go
// toolchain on the search path.

#include <optional>
#include <string>
#include <vector>

#include "codegraph/graph.h"

namespace mivra::codegraph {

// The type hierarchy edges followed by the type-resolved call edges, or none
// when there is no Go toolchain or the module does not load cleanly.
std::optional<std::vector<Edge>> goPreciseCallEdges(const std::string& root);

}  // namespace mivra::codegraph

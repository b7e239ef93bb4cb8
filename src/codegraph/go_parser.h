#pragma once
// The per-file Go parser: declarations with one-line signatures, every
// identifier as a reference, imports, and call edges resolved by name only.

#include <memory>
#include <string>
#include <string_view>

#include "codegraph/parser.h"

namespace mivra::codegraph {

std::shared_ptr<const Parser> NewGoParser();

// Line feeds and tabs as spaces, runs of spaces as one, trimmed; longer than
// 120 bytes: the first 119 bytes and "…".
std::string oneline(std::string_view text);

}  // namespace mivra::codegraph

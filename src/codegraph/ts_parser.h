#pragma once
// The parser of every indexed language but Go: symbols and call references
// from tag patterns, inheritance edges from a structural query per language,
// imports of Java and Python files.

#include <memory>
#include <string>
#include <vector>

#include "codegraph/parser.h"

namespace mivra::codegraph {

std::shared_ptr<const Parser> NewTreeSitterParser();

// "go" and the languages with inheritance edges, sorted byte-wise.
const std::vector<std::string>& HeritageLangs();

// The symbol kind of a tag's "definition." suffix.
std::string tsKind(std::string_view suffix);

}  // namespace mivra::codegraph

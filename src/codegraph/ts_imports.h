#pragma once
// The imports of Java and Python files, read from their syntax trees.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/tree.h"

namespace mivra::codegraph {

struct ImportText {
  std::string text;
  int64_t line = 0;  // of the statement's first byte
};

// Nothing for languages other than "java" and "python".
std::vector<ImportText> ExtractImports(std::string_view lang, const syntax::Tree& tree, std::string_view content);

}  // namespace mivra::codegraph

/*
 * Chooses a file's parser by its lower-cased extension, from one map that DefaultRegistry fills on
 * first use and parserFor only reads.
 */
#include "codegraph/parser.h"

#include "base/text.h"
#include "codegraph/go_parser.h"
#include "codegraph/ts_parser.h"

namespace mivra::codegraph {

void Registry::Register(std::shared_ptr<const Parser> parser) {
  for (const auto& ext : parser->Exts()) by_ext_[base::ToLower(ext)] = parser;
}

const Parser* Registry::parserFor(std::string_view path) const {
  std::string ext;
  // Scanning from the end, "x.d.TS" gives ".ts", while "a.b/Makefile" stops at the slash and
  // leaves the extension empty.
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (c == '/' || c == '\\') break;
    if (c == '.') {
      ext = base::ToLower(path.substr(i - 1));
      break;
    }
  }
  auto it = by_ext_.find(ext);
  return it == by_ext_.end() ? nullptr : it->second.get();
}

const Registry& DefaultRegistry() {
  static const Registry* reg = [] {
    auto* r = new Registry();
    r->Register(NewGoParser());
    r->Register(NewTreeSitterParser());
    return r;
  }();
  return *reg;
}

}  // namespace mivra::codegraph

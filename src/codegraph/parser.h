#pragma once
// What a source parser yields for one file, and the registry that picks a
// parser by file name extension.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "codegraph/graph.h"

namespace mivra::codegraph {

struct ParseResult {
  std::vector<Symbol> Symbols;
  std::vector<Ref> Refs;
  std::vector<Edge> Edges;
};

// Parsers are shared by every walk thread: Parse must be safe to call
// concurrently.
class Parser {
 public:
  virtual ~Parser() = default;
  virtual std::vector<std::string> Exts() const = 0;  // with the leading dot
  virtual std::string Lang() const = 0;               // "go" or "tree-sitter"
  // path is workspace-relative with "/" separators.
  virtual base::Result<ParseResult> Parse(std::string_view path, std::string_view content) const = 0;
};

// Extension → parser. Filled before any walk, then only read.
class Registry {
 public:
  // Maps each of the parser's extensions, lower-cased; a later registration
  // of an extension replaces the earlier one.
  void Register(std::shared_ptr<const Parser> parser);
  // The parser of the text from the path's last "." to its end, lower-cased;
  // a "/" or "\" after that dot, or no dot at all, looks up the empty
  // extension. nullptr when none is registered.
  const Parser* parserFor(std::string_view path) const;

 private:
  std::map<std::string, std::shared_ptr<const Parser>, std::less<>> by_ext_;
};

// The process-wide registry: the Go parser for ".go", then the tree-sitter
// parser for its extensions. Built on first use; any thread.
const Registry& DefaultRegistry();

}  // namespace mivra::codegraph

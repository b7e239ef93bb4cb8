#include "syntax/tree.h"

#include <tree_sitter/api.h>

namespace mivra::syntax {
namespace {

struct ParserDeleter {
  void operator()(TSParser* p) const { ts_parser_delete(p); }
};

struct Deadline {
  std::chrono::steady_clock::time_point at;
  bool expired = false;
};

bool progressCallback(TSParseState* state) {
  auto* d = static_cast<Deadline*>(state->payload);
  if (std::chrono::steady_clock::now() >= d->at) d->expired = true;
  return d->expired;  // true stops the parse
}

}  // namespace

void Tree::Deleter::operator()(TSTree* t) const { ts_tree_delete(t); }

bool Tree::Clean() const { return tree_ && !ts_node_has_error(ts_tree_root_node(tree_.get())); }

base::Result<Tree> Parse(const Language& lang, std::string_view source, std::chrono::microseconds limit) {
  std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), lang.grammar())) {
    return base::Error("parse " + std::string(lang.name) + ": grammar version not supported by the runtime");
  }
  TSInput input{};
  struct Src {
    std::string_view text;
  } src{source};
  input.payload = &src;
  input.encoding = TSInputEncodingUTF8;
  input.read = [](void* payload, uint32_t byte, TSPoint, uint32_t* read) -> const char* {
    auto* s = static_cast<Src*>(payload);
    if (byte >= s->text.size()) {
      *read = 0;
      return "";
    }
    *read = static_cast<uint32_t>(s->text.size() - byte);
    return s->text.data() + byte;
  };
  Deadline deadline{std::chrono::steady_clock::now() + limit};
  TSParseOptions options{};
  if (limit.count() > 0) {
    options.payload = &deadline;
    options.progress_callback = progressCallback;
  }
  TSTree* tree = ts_parser_parse_with_options(parser.get(), nullptr, input, options);
  if (tree == nullptr) {
    if (deadline.expired) return base::Wrap("parse " + std::string(lang.name), base::ErrDeadlineExceeded());
    return base::Error("parse " + std::string(lang.name) + ": parser gave no tree");
  }
  return Tree(tree);
}

}  // namespace mivra::syntax

// The Svelte grammar's scanner never frees the tag table it allocates per
// parser (24 KiB each). Nothing can be done about it from here; keep the leak
// checker of sanitizer builds from failing every run that parses Svelte.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:hashmap_create\nleak:tree_sitter_svelte_external_scanner_create\n";
}

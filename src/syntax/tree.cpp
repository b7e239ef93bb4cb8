#include "syntax/tree.h"

#include <tree_sitter/api.h>

#include <memory>
#include <unordered_map>

namespace mivra::syntax {
namespace {

struct ParserDeleter {
  void operator()(TSParser* p) const { ts_parser_delete(p); }
};

// This thread's parser for grammar, made on first use and kept until the
// thread ends: highlighting parses every code block on every frame while an
// answer streams, and a parser is costly to make. nullptr when the runtime
// does not accept the grammar's version. A parser serves one parse at a time,
// and nothing a parse calls back into parses again on the same thread.
TSParser* threadParser(const TSLanguage* grammar) {
  thread_local std::unordered_map<const TSLanguage*, std::unique_ptr<TSParser, ParserDeleter>> parsers;
  auto& slot = parsers[grammar];
  if (!slot) {
    std::unique_ptr<TSParser, ParserDeleter> p(ts_parser_new());
    if (!ts_parser_set_language(p.get(), grammar)) {
      parsers.erase(grammar);
      return nullptr;
    }
    slot = std::move(p);
  }
  return slot.get();
}

// Resets the parser when a parse ends: one that gave up would otherwise
// resume the old text on its next use.
class ResetAtEnd {
 public:
  explicit ResetAtEnd(TSParser* p) : p_(p) {}
  ~ResetAtEnd() { ts_parser_reset(p_); }
  ResetAtEnd(const ResetAtEnd&) = delete;
  ResetAtEnd& operator=(const ResetAtEnd&) = delete;

 private:
  TSParser* p_;
};

// When a parse gives up: at a time, or after a number of progress checks.
struct Limit {
  std::chrono::steady_clock::time_point at;
  bool timed = false;
  uint64_t checks_left = 0;
  bool expired = false;
};

bool progressCallback(TSParseState* state) {
  auto* l = static_cast<Limit*>(state->payload);
  if (l->timed) {
    if (std::chrono::steady_clock::now() >= l->at) l->expired = true;
  } else if (l->checks_left == 0) {
    l->expired = true;
  } else {
    --l->checks_left;
  }
  return l->expired;  // true stops the parse
}

base::Result<Tree> parseWith(const Language& lang, std::string_view source, Limit* limit) {
  TSParser* parser = threadParser(lang.grammar());
  if (!parser) {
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
  TSParseOptions options{};
  if (limit) {
    options.payload = limit;
    options.progress_callback = progressCallback;
  }
  ResetAtEnd reset(parser);
  TSTree* tree = ts_parser_parse_with_options(parser, nullptr, input, options);
  if (tree == nullptr) {
    if (limit && limit->expired) return base::Wrap("parse " + std::string(lang.name), base::ErrDeadlineExceeded());
    return base::Error("parse " + std::string(lang.name) + ": parser gave no tree");
  }
  return Tree(tree);
}

}  // namespace

void Tree::Deleter::operator()(TSTree* t) const { ts_tree_delete(t); }

bool Tree::Clean() const { return tree_ && !ts_node_has_error(ts_tree_root_node(tree_.get())); }

base::Result<Tree> Parse(const Language& lang, std::string_view source, std::chrono::microseconds limit) {
  if (limit.count() <= 0) return parseWith(lang, source, nullptr);
  Limit l;
  l.at = std::chrono::steady_clock::now() + limit;
  l.timed = true;
  return parseWith(lang, source, &l);
}

base::Result<Tree> ParseCapped(const Language& lang, std::string_view source, uint64_t max_checks) {
  Limit l;
  l.checks_left = max_checks;
  return parseWith(lang, source, &l);
}

}  // namespace mivra::syntax

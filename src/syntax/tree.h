#pragma once
// Parsing source text into a syntax tree under a limit of time or work.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "syntax/language.h"

struct TSTree;

namespace mivra::syntax {

// Owns one syntax tree. Movable, not copyable; any thread may use it, one at
// a time.
class Tree {
 public:
  Tree() = default;
  explicit Tree(TSTree* tree) : tree_(tree) {}

  TSTree* get() const { return tree_.get(); }
  explicit operator bool() const { return tree_ != nullptr; }
  // True when the tree has no syntax errors.
  bool Clean() const;

 private:
  struct Deleter {
    void operator()(TSTree* t) const;
  };
  std::unique_ptr<TSTree, Deleter> tree_;
};

// Parses source with lang's grammar. When the time limit passes before the
// parse completes, fails with an error wrapping ErrDeadlineExceeded(); a
// limit of zero means none.
base::Result<Tree> Parse(const Language& lang, std::string_view source,
                         std::chrono::microseconds limit = std::chrono::microseconds(0));

// Parses source, giving up (with an error wrapping ErrDeadlineExceeded())
// after max_checks of the runtime's progress checks, each about a hundred
// parser steps: a limit on work rather than time, so that one text parses
// or gives up alike however loaded the machine is.
base::Result<Tree> ParseCapped(const Language& lang, std::string_view source, uint64_t max_checks);

}  // namespace mivra::syntax

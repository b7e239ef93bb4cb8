/*
 * Answers CodeGraph calls from one process-wide index. SetCodeGraphRoot publishes the index, and
 * the other functions take their own shared_ptr to it under a short lock, then work unlocked. An
 * index that is replaced during a call therefore lives until that call ends.
 */
#include "tools/codegraph_tool.h"

#include <memory>
#include <mutex>

#include "base/text.h"
#include "codegraph/index.h"
#include "codegraph/tool_answer.h"
#include "tools/codegraph_hook.h"
#include "tools/executors.h"

namespace mivra::tools {
namespace {

struct IndexSlot {
  std::mutex mu;
  std::shared_ptr<codegraph::Index> index;  // guarded by mu
};

IndexSlot& slot() {
  static IndexSlot* s = new IndexSlot();  // read by threads that may outlive static destruction
  return *s;
}

std::shared_ptr<codegraph::Index> currentIndex() {
  std::lock_guard lock(slot().mu);
  return slot().index;
}

std::string trimmed(const ArgTable& args, std::string_view name) {
  return std::string(base::TrimSpace(argStr(args, name)));
}

}  // namespace

void SetCodeGraphRoot(const std::string& dir) {
  auto index = codegraph::Index::NewIndex(dir);
  {
    std::lock_guard lock(slot().mu);
    slot().index = index;
  }
  // Comes after the slot is filled, so a write that triggers the hook at once reaches the new
  // index.
  SetCodeGraphInvalidator(CodeGraphInvalidate);
  index->Prewarm();
}

std::string CodeGraphStatus() {
  auto index = currentIndex();
  return index ? codegraph::Token(index->status()) : "idle";
}

void CodeGraphInvalidate() {
  if (auto index = currentIndex()) index->Invalidate();
}

codegraph::ToolRequest ReadCodeGraphArgs(const ArgTable& args) {
  codegraph::ToolRequest req;
  req.op = base::ToLower(trimmed(args, "op"));
  req.name = trimmed(args, "name");
  req.path = trimmed(args, "path");
  req.kind = trimmed(args, "kind");
  req.max = argInt(args, "max", 60);
  // argInt's default does not cover a max that was sent as 0 or -5; both become 60 here.
  if (req.max <= 0) req.max = 60;
  req.depth = argInt(args, "depth", 3);
  return req;
}

ToolResult CodeGraph(const ArgTable& args) {
  auto index = currentIndex();
  // index is null until a root is set; the call is still made, and AnswerCodeGraph words the
  // reply.
  auto answer = codegraph::AnswerCodeGraph(index.get(), ReadCodeGraphArgs(args));
  return {std::move(answer.text), answer.ok};
}

}  // namespace mivra::tools

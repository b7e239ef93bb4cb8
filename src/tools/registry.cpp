/*
 * Finds tools by name, first in the built-in table and then in a replaceable MCP list, and holds
 * the write-size limit. The list is an immutable vector behind a shared pointer: a writer swaps
 * the pointer, and readers keep the vector they started with.
 */
#include "tools/registry.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace mivra::tools {
namespace {

std::atomic<int64_t> writeLimit{0};

// The MCP list: written by the MCP client's thread, read by agent threads.
class mcpList {
 public:
  void set(std::vector<Tool> list) {
    // Built before locking, so that readers wait for the pointer swap and not for the allocation.
    auto next = std::make_shared<const std::vector<Tool>>(std::move(list));
    std::unique_lock lock(mu_);
    list_ = std::move(next);
  }
  std::shared_ptr<const std::vector<Tool>> snapshot() const {
    std::shared_lock lock(mu_);
    return list_;
  }

 private:
  mutable std::shared_mutex mu_;
  std::shared_ptr<const std::vector<Tool>> list_ = std::make_shared<const std::vector<Tool>>();
};

mcpList& mcp() {
  static mcpList list;
  return list;
}

}  // namespace

std::shared_ptr<const Tool> Find(std::string_view name) {
  for (const Tool& t : BuiltinTools()) {
    // The table lives for the whole process: a non-owning pointer.
    if (t.Name == name) return std::shared_ptr<const Tool>(std::shared_ptr<const Tool>(), &t);
  }
  return findMCPTool(name);
}

void SetMCPTools(std::vector<Tool> list) { mcp().set(std::move(list)); }

std::vector<Tool> MCPTools() { return *mcp().snapshot(); }

std::shared_ptr<const Tool> findMCPTool(std::string_view name) {
  auto snap = mcp().snapshot();
  for (const Tool& t : *snap) {
    // Points at one entry but shares ownership of the whole snapshot, so the tool stays valid
    // after SetMCPTools replaces the list.
    if (t.Name == name) return std::shared_ptr<const Tool>(snap, &t);
  }
  return nullptr;
}

void SetWriteContentLimit(int64_t n) { writeLimit.store(n); }

int64_t WriteContentLimit() {
  int64_t n = writeLimit.load();
  return n < 1 ? 16384 : n;
}

}  // namespace mivra::tools

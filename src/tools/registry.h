#pragma once
// The tools offered to the model: the fixed built-in table, the list the MCP
// client publishes, and the process-wide write-size limit.
//
// Threads: the built-in table is immutable once built (on first use) and is
// read without locks; the MCP list is replaced whole under a reader/writer
// lock and readers get snapshots; the write-size limit is atomic.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "tools/tool.h"

namespace mivra::tools {

// The 24 built-in tools in the order they are offered to the model.
const std::vector<Tool>& BuiltinTools();

// A built-in tool by exact name (the entry itself), else the first MCP tool of
// that name (from the current snapshot), else null. Built-ins win.
std::shared_ptr<const Tool> Find(std::string_view name);

// Replaces the whole MCP list; the list is taken over, not copied.
void SetMCPTools(std::vector<Tool> list);
// A copy of the MCP list.
std::vector<Tool> MCPTools();
// The first MCP tool of that name in the current snapshot, or null.
std::shared_ptr<const Tool> findMCPTool(std::string_view name);

// The largest content one Write call accepts, in bytes. Stored as given;
// readers treat a value below 1 as 16384.
void SetWriteContentLimit(int64_t n);
int64_t WriteContentLimit();

}  // namespace mivra::tools

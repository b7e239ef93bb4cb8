#pragma once
// The tool record the model is offered and the result every executor returns.

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "tools/args.h"

namespace mivra::tools {

// One parameter of a tool, as the JSON-Schema subset the model reads.
struct PropDef {
  std::string Type;  // "string", "integer", "boolean" or "array"
  std::string Description;
  nlohmann::json Items;  // free-form object describing array elements; null or {} = none
  std::vector<std::string> Enum;
};

struct ToolParam {
  std::string Type = "object";
  std::map<std::string, PropDef> Properties;  // ordered by name bytes
  std::vector<std::string> Required;          // in the table's order
};

// What an executor returns: text for the model (Chinese) and whether the call
// succeeded. Executors never throw; a failure is a result.
struct ToolResult {
  std::string Output;
  bool Success = false;

  bool operator==(const ToolResult&) const = default;
};

// The two ways an executor answers.
inline ToolResult Fail(std::string text) { return {std::move(text), false}; }
inline ToolResult Done(std::string text) { return {std::move(text), true}; }

// ctx is the calling turn's: it ends when the user interrupts, and an
// executor that waits on something outside (a server, a child) stops waiting
// then. Executors that finish on their own may ignore it.
using ToolExecutor = std::function<ToolResult(const base::Context& ctx, const ArgTable&)>;

struct Tool {
  std::string Name;         // compared byte for byte
  std::string Description;  // may hold "{{WRITE_LIMIT}}"
  ToolParam Parameters;
  ToolExecutor Executor;  // empty for tools the agent loop handles itself
  bool ReadOnly = false;
};

}  // namespace mivra::tools

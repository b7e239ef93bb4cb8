#pragma once
// A server's tool input schema in the tool layer's form. Pure; any thread.

#include <nlohmann/json.hpp>

#include <optional>

#include "tools/tool.h"

namespace mivra::mcp {

// Always an object with a (possibly empty) property table; each property
// keeps its type when that is a string ("string" otherwise), its description
// and an "items" object. Enums and nested properties are not carried over;
// "required" keeps its string entries.
tools::ToolParam schemaToToolParam(const std::optional<nlohmann::json>& schema);

}  // namespace mivra::mcp

#pragma once
// The argument table and result of the file tools, and the two ways they
// answer.

#include <string>

#include "tools/args.h"
#include "tools/tool.h"

namespace mivra::tools {

using FileArgs = ArgTable;
using FileResult = ToolResult;

inline FileResult Fail(std::string text) { return {std::move(text), false}; }
inline FileResult Done(std::string text) { return {std::move(text), true}; }

}  // namespace mivra::tools

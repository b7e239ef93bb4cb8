#pragma once
// The argument table and result of the file tools.

#include <string>

#include "tools/args.h"
#include "tools/tool.h"

namespace mivra::tools {

using FileArgs = ArgTable;
using FileResult = ToolResult;

}  // namespace mivra::tools

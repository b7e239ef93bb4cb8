#pragma once
// The executors of the built-in tools. Each reads its arguments leniently,
// answers in Chinese and never throws.

#include "tools/tool.h"

namespace mivra::tools {

ToolResult ListDir(const ArgTable& args);
ToolResult CodeGraph(const ArgTable& args);
ToolResult ReadFile(const ArgTable& args);
ToolResult WriteFile(const ArgTable& args);
ToolResult EditFile(const ArgTable& args);
ToolResult GlobFile(const ArgTable& args);
ToolResult GrepFile(const ArgTable& args);
ToolResult FileTree(const ArgTable& args);
ToolResult RunCommand(const ArgTable& args);
ToolResult BashOutput(const ArgTable& args);
ToolResult KillBash(const ArgTable& args);
ToolResult WebSearch(const ArgTable& args);
ToolResult WebFetch(const ArgTable& args);
ToolResult Memory(const ArgTable& args);
ToolResult LoadSkill(const ArgTable& args);
ToolResult ImgOCR(const base::Context& ctx, const ArgTable& args);
ToolResult CreatePlan(const ArgTable& args);
ToolResult UpdatePlanStatus(const ArgTable& args);

}  // namespace mivra::tools

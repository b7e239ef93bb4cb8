#pragma once
// The front end of the code graph: the process-wide index of the workspace,
// its status token, and the CodeGraph executor (declared in executors.h).

#include <string>

#include "codegraph/tool_answer.h"
#include "tools/args.h"

namespace mivra::tools {

// Makes the index of dir the process-wide one (replacing any earlier one),
// lets Write and Update invalidate it, and starts its background build when
// dir is a project. Called once at start-up, before the first tool call.
void SetCodeGraphRoot(const std::string& dir);

// The index's status token ("idle", "loading", "ready", "stale", "disabled",
// "degraded"); "idle" when there is no index. Any thread; never blocks.
std::string CodeGraphStatus();

// The CodeGraph call's arguments: op lower-cased, texts trimmed, max 60 when
// missing or below 1, depth 3 when missing.
codegraph::ToolRequest ReadCodeGraphArgs(const ArgTable& args);

// Invalidates the process-wide index, if any; never waits for a build.
void CodeGraphInvalidate();

}  // namespace mivra::tools

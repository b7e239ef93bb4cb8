#pragma once
// The executors of the command tools: Bash (RunCommand), BashOutput and
// KillBash. A foreground command runs with a time limit and is handed over to
// the background registry when it outlives the hand-off delay (unless it is a
// plain `sleep`), or when it exits while a child still holds its output.
//
// Safe to call from several threads at once (main turn, sub-agents, workflow
// agents). A failure is an ordinary result, never an error.

#include <string>
#include <string_view>

#include "tools/bg.h"
#include "tools/executors.h"

namespace mivra::tools {

// The executors themselves are declared with the table's (tools/executors.h):
//   RunCommand  command (text, required), cwd (text), timeout (seconds,
//               default 60), run_in_background (true, "true", "1" or "yes")
//   BashOutput  id: the status line and the output since the last read
//   KillBash    id: ends the process group, removes the entry, returns what was left
//
// The pieces below are the executors' steps, open for tests.

// true, or exactly one of the texts "true", "1", "yes".
bool backgroundRequested(const nlohmann::json& v);
// False only for a command whose first word is exactly "sleep".
bool isAutoBackgroundAllowed(std::string_view command);
// The foreground result: the exit text on failure, else the output cut to
// 16384 bytes, or "(无输出)".
ToolResult formatForegroundResult(std::string out, const ExitResult& exit);
ToolResult startBackground(std::string_view command, std::string_view cwd);
ToolResult runForegroundWithAutoHandoff(std::string_view command, std::string_view cwd, long long limit_seconds);

}  // namespace mivra::tools

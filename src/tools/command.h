#pragma once
// The executors of the command tools: Bash (RunCommand), BashOutput and
// KillBash. A foreground command runs with a time limit and is handed over to
// the background registry when it outlives the hand-off delay (unless it is a
// plain `sleep`), or when it exits while a child still holds its output.
//
// Safe to call from several threads at once (main turn, sub-agents, workflow
// agents). A failure is an ordinary result with ok = false, never an error.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tools/bg.h"

namespace mivra::tools {

struct CommandResult {
  std::string text;
  bool ok = false;
};

// Arguments: command (text, required), cwd (text), timeout (seconds, default
// 60), run_in_background (true, "true", "1" or "yes").
CommandResult RunCommand(const nlohmann::json& args);
// Argument: id. The status line and the output that arrived since the last read.
CommandResult BashOutput(const nlohmann::json& args);
// Argument: id. Ends the process group, removes the entry, returns what was left.
CommandResult KillBash(const nlohmann::json& args);

// The pieces below are the executors' steps, open for tests.

// False only for a command whose first word is exactly "sleep".
bool isAutoBackgroundAllowed(std::string_view command);
// The foreground result: the exit text on failure, else the output cut to
// 16384 bytes, or "(无输出)".
CommandResult formatForegroundResult(std::string out, const ExitResult& exit);
CommandResult startBackground(std::string_view command, std::string_view cwd);
CommandResult runForegroundWithAutoHandoff(std::string_view command, std::string_view cwd, long long limit_seconds);

}  // namespace mivra::tools

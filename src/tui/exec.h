#pragma once
// The one-shot exec mode: one agent turn without the terminal interface. The
// task comes from the arguments and from piped standard input; the answer is
// printed to standard output as it streams in.

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "config/model_config.h"

namespace mivra::tui {

// The words joined by single spaces and trimmed; non-blank piped text is
// added after a blank line (or is the task alone when there are no words).
std::string buildExecTask(const std::vector<std::string>& words, const std::optional<std::string>& piped);

// Runs one turn for task in the current directory (permission mode auto,
// model pin auto) and streams the answer to standard output, then one
// newline. Returns the turn's error; an interrupted turn is no error.
base::Status RunExec(const std::string& task, const config::Config& cfg);

// The exec mode with the arguments after "exec". Ends the process: 0 after an
// answer (also after Ctrl+C), 1 on a configuration or turn error, 2 without a task.
[[noreturn]] void runExecAndExit(const std::vector<std::string>& args);

}  // namespace mivra::tui

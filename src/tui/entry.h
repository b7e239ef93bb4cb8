#pragma once
// The command-line modes. Only the first argument selects one: the version
// line, the code graph's child mode, the self-upgrade, the one-shot exec
// mode, and otherwise the interactive session.

#include <string>
#include <vector>

#include "tui/version.h"

namespace mivra::tui {

// args: the command line after the program name. Returns the exit status,
// unless the selected mode ends the process itself (exec does).
int Main(const std::vector<std::string>& args, const BuildStamp& stamp);

}  // namespace mivra::tui

#pragma once
// The interactive session: the full-screen agent a user meets.

#include <string>

#include "base/result.h"
#include "config/model_config.h"

namespace mivra::tui {

// Runs the session until the user quits, the terminal hangs up or the
// process is told to end, then ends the process: status 0, or 1 after
// printing the event loop's error.
[[noreturn]] void Run(bool needsSetup, const std::string& version, const config::Config& cfg);

}  // namespace mivra::tui

#pragma once
// The interactive session: the full-screen agent a user meets.

#include <string>

#include "base/result.h"
#include "config/model_config.h"

namespace mivra::tui {

// Runs the session until the user quits; returns the event loop's error.
base::Status Run(bool needsSetup, const std::string& version, const config::Config& cfg);

}  // namespace mivra::tui

#pragma once
// The model configuration as the program's modes start from it.

#include "base/result.h"
#include "config/model_config.h"

namespace mivra::tui {

struct StartupConfig {
  config::Config Cfg;
  bool NeedsSetup = false;  // exactly when model.yaml does not exist
};

// A missing model.yaml gives empty slots and NeedsSetup, without an error;
// otherwise the loaded file or its error.
base::Result<StartupConfig> loadOrEmptyConfig();

}  // namespace mivra::tui

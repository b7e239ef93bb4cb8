/*
 * Looks for the file before loading it, so a failed load comes back as an error and not as a need
 * for setup.
 */
#include "tui/startup_config.h"

#include "config/config_files.h"

namespace mivra::tui {

base::Result<StartupConfig> loadOrEmptyConfig() {
  if (!config::Exists()) return StartupConfig{config::Config{}, true};
  config::Config cfg = MIVRA_TRY(config::Load());
  return StartupConfig{std::move(cfg), false};
}

}  // namespace mivra::tui

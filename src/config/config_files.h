#pragma once
// model.yaml and provider.yaml under ~/.mivra. Called from one thread at a
// time (the program's entry, the event loop); nothing is cached.
//
// Both files hold API keys: they are replaced whole through a temporary file
// and a rename, with mode 0600 on every write, in a directory created with
// mode 0700. Error texts never quote file contents.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/model_config.h"

namespace mivra::config {

// ~/.mivra/model.yaml; "无法获取用户目录: <cause>" without a home directory.
base::Result<std::string> Path();
bool Exists();

// The configuration with defaults filled in. A read failure (a missing file
// included) is returned as it is; a decoding failure as "解析 <path>: <cause>".
base::Result<Config> Load();
base::Status Save(const Config& cfg);

// ~/.mivra/provider.yaml.
base::Result<std::string> ProviderPath();

// The saved provider table; a missing file or an empty document gives an
// empty table. No defaults are filled in.
base::Result<Providers> LoadProviders();

// Stores cfg under name (replacing an older entry) and rewrites the table. An
// empty name does nothing. A table that exists but cannot be read or parsed
// is an error and the file is left as it is: replacing it would lose every
// other provider and its key.
base::Status SaveProvider(std::string_view name, const Config& cfg);

// The stored configuration of name as it was saved, or none.
base::Result<std::optional<Config>> LoadProvider(std::string_view name);

// The ids of ProviderOrder present in the table, in that order, then every
// other name in byte order.
base::Result<std::vector<std::string>> ProviderNames();

}  // namespace mivra::config

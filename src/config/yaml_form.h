#pragma once
// The YAML text of model.yaml and provider.yaml. Block mappings indented by
// four spaces; keys of a slot in a fixed order, reasoning_effort and thinking
// only when set, Vision never. Unknown keys are ignored when reading and an
// empty value reads as the empty text. UTF-8 text holding an invalid byte or
// a raw control character other than tab and line ends is refused: it could
// not be written back as it was read.

#include <string>
#include <string_view>

#include "base/result.h"
#include "config/model_config.h"

namespace mivra::config {

base::Result<std::string> EncodeConfig(const Config& cfg);
base::Result<Config> DecodeConfig(std::string_view text);

base::Result<std::string> EncodeProviders(const Providers& table);
base::Result<Providers> DecodeProviders(std::string_view text);

}  // namespace mivra::config

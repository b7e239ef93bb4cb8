#pragma once
// One JSON value from outside text (a file, a server's reply), as a value or
// the decoder's error; never throws.

#include <nlohmann/json.hpp>

#include <string_view>

#include "base/result.h"

namespace mivra::mcp {

base::Result<nlohmann::json> parseJson(std::string_view text);

}  // namespace mivra::mcp

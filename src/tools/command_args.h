#pragma once
// Readers of the command tools' arguments (a JSON object from the model).

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mivra::tools {

// The value when it is a JSON text, else "".
std::string textArg(const nlohmann::json& args, std::string_view key);

// A number truncated toward zero; a text read as a leading decimal integer
// (blanks skipped, optional sign, the rest ignored); anything else fallback.
long long intArg(const nlohmann::json& args, std::string_view key, long long fallback);

// The boolean true, or exactly one of the texts "true", "1", "yes".
bool backgroundFlagArg(const nlohmann::json& args, std::string_view key);

}  // namespace mivra::tools

#pragma once
// Reading a tool call's argument text for display.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mivra::tui {

// The arguments as a JSON object; none for "", "null", broken JSON or any
// other JSON value.
std::optional<nlohmann::json> parseToolArgs(std::string_view args);

// The text under key; "" when missing or not a text.
std::string strVal(const nlohmann::json& obj, const char* key);

}  // namespace mivra::tui

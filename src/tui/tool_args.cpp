/*
 * Turns argument text into a JSON object or nothing, and reads single text members from it,
 * without throwing on broken input.
 */
#include "tui/tool_args.h"

#include "base/json_read.h"

namespace mivra::tui {

std::optional<nlohmann::json> parseToolArgs(std::string_view args) {
  if (args.empty() || args == "null" || !base::CheckOutsideJson(args).ok()) return std::nullopt;
  // With exceptions off, broken text gives a discarded value, tested next.
  nlohmann::json obj = nlohmann::json::parse(args, nullptr, /*allow_exceptions=*/false);
  if (obj.is_discarded() || !obj.is_object()) return std::nullopt;
  return obj;
}

std::string strVal(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

}  // namespace mivra::tui

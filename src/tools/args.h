#pragma once
// The argument table of a tool call and the lenient readers every executor
// uses: a text counts only when it is a JSON text, an integer goes through
// toInt, a boolean counts only when it is a JSON boolean.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mivra::tools {

// Parameter name → decoded JSON value. Numbers are held as doubles, as the
// model's JSON gives no integer type.
using ArgTable = std::map<std::string, nlohmann::json, std::less<>>;

// "" and "null" give an empty table; anything else must be one JSON object.
base::Result<ArgTable> ParseArgs(std::string_view text);

// The value of a parameter, or null when it is missing.
const nlohmann::json& argValue(const ArgTable& args, std::string_view name);

// A number truncated toward zero, an integer as is, a text's leading decimal
// integer (" 7" → 7, "12abc" → 12); anything else gives def.
int64_t toInt(const nlohmann::json& v, int64_t def);
// The value when it is a text, else "".
std::string toStr(const nlohmann::json& v);
// The value when it is a boolean, else false.
bool toBool(const nlohmann::json& v);

inline int64_t argInt(const ArgTable& a, std::string_view name, int64_t def) { return toInt(argValue(a, name), def); }
inline std::string argStr(const ArgTable& a, std::string_view name) { return toStr(argValue(a, name)); }
inline bool argBool(const ArgTable& a, std::string_view name) { return toBool(argValue(a, name)); }
// A how-many parameter: missing or below 1 gives def, above most gives most.
inline int64_t argCount(const ArgTable& a, std::string_view name, int64_t def, int64_t most) {
  const int64_t n = argInt(a, name, def);
  return n < 1 ? def : std::min(n, most);
}

// nlohmann's exception text without its bracketed identifier, which means
// nothing to the model that reads it.
std::string jsonErrorText(const std::exception& e);

}  // namespace mivra::tools

#pragma once
// Strict readers of one field of a stored JSON record (session files,
// preferences): a missing key or a null leaves the field as it is; a value of
// another type, or an integer that does not fit, returns false so that the
// caller can reject the whole record rather than keep a half-read one.

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace mivra::base {

bool ReadJsonText(const nlohmann::json& obj, const char* key, std::string& out);
bool ReadJsonBool(const nlohmann::json& obj, const char* key, bool& out);
bool ReadJsonInt(const nlohmann::json& obj, const char* key, int64_t& out);

}  // namespace mivra::base

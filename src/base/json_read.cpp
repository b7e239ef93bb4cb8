#include "base/json_read.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace mivra::base {

using nlohmann::json;

namespace {

// The value under key, or null when the field is to be left as it is.
const json* present(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

bool ReadJsonText(const json& obj, const char* key, std::string& out) {
  const json* v = present(obj, key);
  if (v == nullptr) return true;
  if (!v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

bool ReadJsonBool(const json& obj, const char* key, bool& out) {
  const json* v = present(obj, key);
  if (v == nullptr) return true;
  if (!v->is_boolean()) return false;
  out = v->get<bool>();
  return true;
}

bool ReadJsonInt(const json& obj, const char* key, int64_t& out) {
  const json* v = present(obj, key);
  if (v == nullptr) return true;
  if (v->is_number_unsigned()) {
    // Above INT64_MAX get<int64_t>() would wrap to a negative number.
    if (v->get<uint64_t>() > uint64_t{std::numeric_limits<int64_t>::max()}) return false;
    out = static_cast<int64_t>(v->get<uint64_t>());
    return true;
  }
  if (!v->is_number_integer()) return false;
  out = v->get<int64_t>();
  return true;
}

}  // namespace mivra::base

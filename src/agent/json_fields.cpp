/*
 * Turns JSON text into an object and reads its fields by type. The text is checked, parsed and
 * narrowed to an object first; the reader then looks fields up in it. Missing and null fields give
 * zero values silently, while a wrong type gives the same zero value and records an error in the
 * reader. Callers must therefore ask the reader whether it failed before they rely on what was
 * read.
 */
#include "agent/json_fields.h"

#include "base/json_read.h"
#include "tools/args.h"

namespace mivra::agent {
namespace {

using nlohmann::json;

// Static, so the reference handed out for a missing field stays valid after the call.
const json& nullValue() {
  static const json v;
  return v;
}

const json& emptyArray() {
  static const json v = json::array();
  return v;
}

std::string kindName(const json& v) {
  switch (v.type()) {
    case json::value_t::string: return "string";
    case json::value_t::boolean: return "bool";
    case json::value_t::array: return "array";
    case json::value_t::object: return "object";
    case json::value_t::null: return "null";
    default: return "number";
  }
}

}  // namespace

base::Result<json> parseJSONObject(std::string_view text) {
  MIVRA_TRY(base::CheckOutsideJson(text));
  json v;
  try {
    // Parsing throws on bad syntax and also on a number too large for a double, such as 1e999;
    // both become the error result.
    v = json::parse(text);
  } catch (const json::exception& e) {
    return base::Error(tools::jsonErrorText(e));
  }
  if (v.is_null()) return json::object();
  if (!v.is_object()) return base::Error("json: cannot unmarshal " + kindName(v) + " into object");
  return v;
}

base::Result<json> parseAnswerObject(std::string_view text) {
  return parseJSONObject(base::ReplaceInvalidJsonText(text));
}

std::string textArg(std::string_view args, std::string_view key) {
  base::Result<tools::ArgTable> table = tools::ParseArgs(args);
  return table.ok() ? tools::argStr(*table, key) : std::string();
}

// The result refers into obj or to the shared null, so obj must outlive it. A parent that is not
// an object gives null again, which lets nested reads go on without a second error.
const json& fieldReader::field(const json& obj, std::string_view key) {
  if (!obj.is_object()) return nullValue();
  auto it = obj.find(key);
  return it == obj.end() ? nullValue() : *it;
}

void fieldReader::mismatch(const json& v, std::string_view path, std::string_view want) {
  if (!err_.empty()) return;
  err_ = "json: cannot unmarshal " + kindName(v) + " into field " + std::string(path) + " of type " +
         std::string(want);
}

std::string fieldReader::textValue(const json& v, std::string_view path) {
  if (v.is_string()) return v.get<std::string>();
  if (!v.is_null()) mismatch(v, path, "string");
  return "";
}

std::string fieldReader::text(const json& obj, std::string_view key, std::string_view path) {
  return textValue(field(obj, key), path);
}

bool fieldReader::flag(const json& obj, std::string_view key, std::string_view path) {
  const json& v = field(obj, key);
  if (v.is_boolean()) return v.get<bool>();
  if (!v.is_null()) mismatch(v, path, "bool");
  return false;
}

int64_t fieldReader::integer(const json& obj, std::string_view key, std::string_view path) {
  const json& v = field(obj, key);
  // The parser stores 5 as unsigned and -5 as signed, so both kinds are handled.
  // 9223372036854775808 is one past INT64_MAX and 1.0 is stored as a floating-point number; both
  // record an error and read as 0.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned() && v.get<uint64_t>() <= uint64_t(INT64_MAX)) return int64_t(v.get<uint64_t>());
  if (!v.is_null()) mismatch(v, path, "int64");
  return 0;
}

const json& fieldReader::member(const json& obj, std::string_view key, std::string_view path) {
  return object(field(obj, key), path);
}

bool fieldReader::present(const json& obj, std::string_view key) {
  return obj.is_object() && obj.contains(key) && !obj.find(key)->is_null();
}

const json& fieldReader::list(const json& obj, std::string_view key, std::string_view path) {
  const json& v = field(obj, key);
  if (v.is_array()) return v;
  if (!v.is_null()) mismatch(v, path, "array");
  return emptyArray();
}

const json& fieldReader::object(const json& v, std::string_view path) {
  if (v.is_object()) return v;
  if (!v.is_null()) mismatch(v, path, "object");
  return nullValue();
}

}  // namespace mivra::agent

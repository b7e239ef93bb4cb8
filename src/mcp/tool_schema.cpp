/*
 * Reduces a JSON schema to the flat parameter table of the tool layer, checking the JSON type of
 * each member before reading it, so that an odd schema falls back to defaults instead of throwing.
 */
#include "mcp/tool_schema.h"

namespace mivra::mcp {

using nlohmann::json;

namespace {

tools::PropDef propDef(const json& v) {
  tools::PropDef p;
  p.Type = "string";
  if (!v.is_object()) return p;
  // A type list such as ["integer", "null"] is an array, not a string, so the default "string"
  // stays.
  if (auto it = v.find("type"); it != v.end() && it->is_string()) p.Type = it->get<std::string>();
  if (auto it = v.find("description"); it != v.end() && it->is_string()) p.Description = it->get<std::string>();
  if (auto it = v.find("items"); it != v.end() && it->is_object()) p.Items = *it;
  return p;
}

}  // namespace

tools::ToolParam schemaToToolParam(const std::optional<json>& schema) {
  tools::ToolParam param;
  param.Type = "object";
  if (!schema || !schema->is_object()) return param;
  if (auto it = schema->find("properties"); it != schema->end() && it->is_object()) {
    for (const auto& [name, v] : it->items()) param.Properties[name] = propDef(v);
  }
  if (auto it = schema->find("required"); it != schema->end() && it->is_array()) {
    for (const json& r : *it) {
      if (r.is_string()) param.Required.push_back(r.get<std::string>());
    }
  }
  return param;
}

}  // namespace mivra::mcp

/*
 * Converts tool descriptions to the JSON of a function-tool list and back. On the way out,
 * registered tools become specs that the write functions stream through one JsonWriter. On the way
 * in, text passes CheckOutsideJson before nlohmann parses it, and the parameter schema is kept as
 * raw text instead of being mapped to ToolParam. Parser exceptions are turned into Error results
 * in the two public parse functions.
 */
#include "tools/openai_spec.h"

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/text.h"
#include "tools/args.h"
#include "tools/raw_json.h"
#include "tools/registry.h"

namespace mivra::tools {
namespace {

using base::Error;
using base::JsonWriter;

constexpr std::string_view kLimitPlaceholder = "{{WRITE_LIMIT}}";

// The limit is read at each conversion, so a spec states the value in force when it was built.
std::string withWriteLimit(std::string_view text) {
  return base::ReplaceAll(text, kLimitPlaceholder, std::to_string(WriteContentLimit()));
}

void writeStrings(JsonWriter& w, const std::vector<std::string>& list) {
  w.BeginArray();
  for (const std::string& s : list) w.String(s);
  w.EndArray();
}

void writePropDef(JsonWriter& w, const PropDef& p) {
  w.BeginObject().Key("type").String(p.Type);
  if (!p.Description.empty()) w.Key("description").String(p.Description);
  if (!p.Items.empty()) w.Key("items").Value(p.Items);  // null and {} are both empty
  // Key() runs as the argument, so the key is written before the array that belongs to it.
  if (!p.Enum.empty()) writeStrings(w.Key("enum"), p.Enum);
  w.EndObject();
}

void writeFunction(JsonWriter& w, const OpenAIFunctionSpec& f) {
  w.BeginObject().Key("name").String(f.Name).Key("description").String(f.Description).Key("parameters");
  // A raw schema wins over the typed one. Specs made by ToOpenAISpec leave it empty and so take
  // the other branch, as do parsed specs whose parameters were absent or null.
  if (!f.RawParameters.empty()) {
    w.Raw(f.RawParameters);
  } else {
    WriteToolParam(w, f.Parameters);
  }
  w.EndObject();
}

// An empty result means the key is absent, since no JSON value is empty text.
std::string_view member(const std::vector<std::pair<std::string, std::string_view>>& members,
                        std::string_view key) {
  std::string_view found;
  for (const auto& [k, v] : members) {
    if (k == key) found = v;  // a repeated key: the last one counts
  }
  return found;
}

// May throw nlohmann exceptions, so it has to be called inside the callers' try blocks. A JSON
// null is accepted like an object without a name or description.
base::Result<OpenAIFunctionSpec> functionFromValid(std::string_view text) {
  nlohmann::json v = nlohmann::json::parse(text);
  if (!v.is_object() && !v.is_null()) return Error(std::string("json: cannot unmarshal ") + v.type_name() + " into OpenAIFunctionSpec");
  OpenAIFunctionSpec f;
  auto text_of = [&v](const char* key, std::string& out) -> base::Status {
    // contains() has to come before v[key], which on a non-const value would insert a missing key.
    // Absent and null both leave the field empty without an error.
    if (!v.is_object() || !v.contains(key) || v[key].is_null()) return base::Ok();
    if (!v[key].is_string()) return Error(std::string("json: cannot unmarshal ") + v[key].type_name() + " into field " + key + " of type string");
    out = v[key].get<std::string>();
    return base::Ok();
  };
  MIVRA_TRY(text_of("name", f.Name));
  MIVRA_TRY(text_of("description", f.Description));
  // Taken from the source text because nlohmann's default object sorts its keys, so dumping the
  // parsed value could reorder the schema.
  std::string_view raw = member(rawMembers(text), "parameters");
  if (raw != "null") f.RawParameters = std::string(raw);
  return f;
}

}  // namespace

OpenAIToolSpec ToOpenAISpec(const Tool& tool) {
  return {"function", {tool.Name, withWriteLimit(tool.Description), tool.Parameters, ""}};
}

std::vector<OpenAIToolSpec> AllToolSpecs() {
  std::vector<OpenAIToolSpec> specs;
  // Built-in tools come before MCP tools, and ToolSpecsJSON keeps that order.
  for (const Tool& t : BuiltinTools()) specs.push_back(ToOpenAISpec(t));
  for (const Tool& t : MCPTools()) specs.push_back(ToOpenAISpec(t));
  return specs;
}

void WriteToolParam(JsonWriter& w, const ToolParam& p) {
  w.BeginObject().Key("type").String(p.Type).Key("properties");
  base::WriteSortedObject(w, p.Properties, [](JsonWriter& w, const PropDef& d) { writePropDef(w, d); });
  if (!p.Required.empty()) writeStrings(w.Key("required"), p.Required);
  w.EndObject();
}

void WriteToolSpec(JsonWriter& w, const OpenAIToolSpec& toolSpec) {
  w.BeginObject().Key("type").String(toolSpec.Type).Key("function");
  writeFunction(w, toolSpec.Function);
  w.EndObject();
}

std::string ToolSpecsJSON(const std::vector<OpenAIToolSpec>& specs) {
  JsonWriter w;
  w.BeginArray();
  for (const OpenAIToolSpec& s : specs) WriteToolSpec(w, s);
  w.EndArray();
  return w.Take();
}

base::Result<OpenAIFunctionSpec> ParseFunctionSpec(std::string_view json) {
  MIVRA_TRY(base::CheckOutsideJson(json));
  try {
    return functionFromValid(json);
  } catch (const nlohmann::json::exception& e) {
    return Error(jsonErrorText(e));
  }
}

base::Result<std::vector<OpenAIToolSpec>> ParseToolSpecs(std::string_view jsonArray) {
  MIVRA_TRY(base::CheckOutsideJson(jsonArray));
  try {
    nlohmann::json v = nlohmann::json::parse(jsonArray);
    if (!v.is_array()) return Error(std::string("json: cannot unmarshal ") + v.type_name() + " into tool list");
    std::vector<OpenAIToolSpec> specs;
    // The first parse only proves that the text is an array. Each element is then parsed again
    // from its own slice, because member() needs the raw text of "function".
    for (std::string_view el : rawElements(jsonArray)) {
      nlohmann::json obj = nlohmann::json::parse(el);
      if (!obj.is_object()) return Error(std::string("json: cannot unmarshal ") + obj.type_name() + " into OpenAIToolSpec");
      OpenAIToolSpec toolSpec;
      // A missing type gives an empty string, but a type that is present and not a string, null
      // included, throws and fails the whole list through the catch below.
      toolSpec.Type = obj.value("type", "");
      std::string_view fn = member(rawMembers(el), "function");
      if (!fn.empty()) toolSpec.Function = MIVRA_TRY(functionFromValid(fn));
      specs.push_back(std::move(toolSpec));
    }
    return specs;
  } catch (const nlohmann::json::exception& e) {
    return Error(jsonErrorText(e));
  }
}

}  // namespace mivra::tools

#pragma once
// The form in which a tool is offered in a chat-completions request, its JSON
// writing (byte-stable: record keys in field order, table keys sorted, no
// white space) and its reading back from stored JSON.

#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"
#include "base/result.h"
#include "tools/tool.h"

namespace mivra::tools {

struct OpenAIFunctionSpec {
  std::string Name;
  std::string Description;
  ToolParam Parameters;
  // The "parameters" JSON as read back from stored JSON; written unchanged
  // instead of Parameters when not empty.
  std::string RawParameters;
};

struct OpenAIToolSpec {
  std::string Type = "function";
  OpenAIFunctionSpec Function;
};

// The toolSpec of a tool, with "{{WRITE_LIMIT}}" in its description replaced by
// the current write-size limit.
OpenAIToolSpec ToOpenAISpec(const Tool& tool);

// The built-in tools in table order followed by the MCP tools.
std::vector<OpenAIToolSpec> AllToolSpecs();

void WriteToolParam(base::JsonWriter& w, const ToolParam& p);
void WriteToolSpec(base::JsonWriter& w, const OpenAIToolSpec& toolSpec);
// The JSON array of specs, as sent in a request's "tools".
std::string ToolSpecsJSON(const std::vector<OpenAIToolSpec>& specs);

// Reading keeps "parameters" as raw text, so a stored list encodes again to
// the same bytes. Errors are the decoder's.
base::Result<OpenAIFunctionSpec> ParseFunctionSpec(std::string_view json);
base::Result<std::vector<OpenAIToolSpec>> ParseToolSpecs(std::string_view jsonArray);

}  // namespace mivra::tools

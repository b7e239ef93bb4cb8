/*
 * Recognises a workflow run from a tool call's name and raw arguments, and cuts the JSON out of a
 * model's free-form answer. The two functions are independent and keep no state; malformed input
 * gives an ordinary result, not an error.
 */
#include "tools/workflow_call.h"

#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/text.h"
#include "tools/raw_json.h"

namespace mivra::tools {
namespace {

std::string_view stripFence(std::string_view s) {
  s = base::TrimSpace(s);
  if (!s.starts_with("```")) return s;
  size_t nl = s.find('\n');
  // Drops the whole first line, language tag included. A fence without a newline keeps its opening
  // backticks, which extractJSONBlock then skips by searching for a bracket.
  if (nl != std::string_view::npos) s.remove_prefix(nl + 1);
  s = base::TrimSpace(s);
  if (s.ends_with("```")) s.remove_suffix(3);
  return base::TrimSpace(s);
}

}  // namespace

bool isWorkflowRun(std::string_view name, std::string_view arguments) {
  if (name != "Workflow" || !base::CheckOutsideJson(arguments).ok()) return false;
  nlohmann::json v = nlohmann::json::parse(arguments, nullptr, /*allow_exceptions=*/false);
  // Text that fails to parse yields a discarded value, which is no object either.
  if (!v.is_object()) return false;
  auto it = v.find("action");
  if (it == v.end() || !it->is_string()) return false;
  return base::ToLower(base::TrimSpace(it->get_ref<const std::string&>())) == "run";
}

std::string extractJSONBlock(std::string_view answer) {
  std::string_view s = stripFence(answer);
  size_t first = s.find_first_of("{[");
  if (first == std::string_view::npos) return std::string(s);
  // A value that never closes runs to the end of the text and is no valid
  // JSON either.
  std::string_view span = s.substr(first, rawValueEnd(s, first) - first);
  if (nlohmann::json::accept(span)) return std::string(span);
  // For "[x] {"a":1}" the first span, "[x]", is no valid JSON, so the whole text up to the last
  // "}" is returned. This result is not validated; the caller must still parse it.
  size_t last = s.find_last_of("}]");
  if (last != std::string_view::npos && first < last) return std::string(s.substr(first, last - first + 1));
  return std::string(s);
}

}  // namespace mivra::tools

#include "tools/workflow_call.h"

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace mivra::tools {
namespace {

// The end (exclusive) of the balanced value starting at text[start], or npos.
// Both bracket kinds count together; brackets inside strings do not count.
size_t balancedEnd(std::string_view text, size_t start) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (size_t i = start; i < text.size(); i++) {
    char c = text[i];
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '{' || c == '[') depth++;
    else if ((c == '}' || c == ']') && --depth == 0) return i + 1;
  }
  return std::string_view::npos;
}

std::string_view stripFence(std::string_view s) {
  s = base::TrimSpace(s);
  if (!s.starts_with("```")) return s;
  size_t nl = s.find('\n');
  if (nl != std::string_view::npos) s.remove_prefix(nl + 1);
  s = base::TrimSpace(s);
  if (s.ends_with("```")) s.remove_suffix(3);
  return base::TrimSpace(s);
}

}  // namespace

bool isWorkflowRun(std::string_view name, std::string_view arguments) {
  if (name != "Workflow") return false;
  nlohmann::json v = nlohmann::json::parse(arguments, nullptr, /*allow_exceptions=*/false);
  if (!v.is_object()) return false;
  auto it = v.find("action");
  if (it == v.end() || !it->is_string()) return false;
  return base::ToLower(base::TrimSpace(it->get_ref<const std::string&>())) == "run";
}

std::string extractJSONBlock(std::string_view answer) {
  std::string_view s = stripFence(answer);
  size_t first = s.find_first_of("{[");
  if (first == std::string_view::npos) return std::string(s);
  size_t end = balancedEnd(s, first);
  if (end != std::string_view::npos) {
    std::string_view span = s.substr(first, end - first);
    if (!span.empty() && nlohmann::json::accept(span)) return std::string(span);
  }
  size_t last = s.find_last_of("}]");
  if (last != std::string_view::npos && first < last) return std::string(s.substr(first, last - first + 1));
  return std::string(s);
}

}  // namespace mivra::tools

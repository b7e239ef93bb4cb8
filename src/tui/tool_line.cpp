/*
 * Turns a tool call into one display line. formatToolCallLine sends Update straight to its
 * preview; for other tools extractMainArg parses the arguments and mainArgOf picks or composes the
 * identifying value by tool name. The result is then stripped and cut, in that order. A missing
 * value travels through as an empty string and ends as the bare tool name.
 */
#include "tui/tool_line.h"

#include "base/text.h"
#include "term/ansi.h"
#include "tui/tool_args.h"
#include "tui/update_preview.h"

namespace mivra::tui {
namespace {

using Json = nlohmann::json;

std::string trimmedVal(const Json& obj, const char* key) { return std::string(base::TrimSpace(strVal(obj, key))); }

std::string countLabel(size_t n, std::string_view word) {
  std::string out = std::to_string(n) + " " + std::string(word);
  if (n != 1) out += "s";
  return out;
}

std::string withPath(const std::string& pattern, const std::string& path) {
  return path.empty() ? pattern : pattern + " in " + path;
}

std::string memoryKeywords(const Json& obj) {
  auto it = obj.find("keywords");
  if (it == obj.end() || !it->is_array()) return "";
  std::string out;
  bool first = true;
  // Items that are not strings are skipped without leaving a gap: ["a", 3, "b"] gives "a b".
  for (const Json& k : *it) {
    if (!k.is_string()) continue;
    if (!first) out += ' ';
    out += k.get<std::string>();
    first = false;
  }
  return out;
}

std::string planNodes(const Json& obj) {
  auto it = obj.find("plans");
  if (it == obj.end() || !it->is_array()) return "";
  // An empty array still counts, so it gives "0 nodes" rather than "".
  return countLabel(it->size(), "node");
}

std::string planStatus(const Json& obj) {
  std::string id = trimmedVal(obj, "id");
  std::string status = trimmedVal(obj, "status");
  // The status shows only beside an id; a status alone gives "".
  if (id.empty() || status.empty()) return id;
  return id + " → " + status;
}

std::string mainArgOf(std::string_view name, const Json& obj) {
  if (name == "Bash") return trimmedVal(obj, "command");
  if (name == "Glob") {
    std::string path = trimmedVal(obj, "path");
    // Only Glob drops a path of ".": "*.h" with "." stays "*.h", while Grep would append " in .".
    return withPath(trimmedVal(obj, "pattern"), path == "." ? "" : path);
  }
  if (name == "Grep") return withPath(trimmedVal(obj, "pattern"), trimmedVal(obj, "path"));
  if (name == "Fetch") return trimmedVal(obj, "url");
  if (name == "Search") return trimmedVal(obj, "query");
  if (name == "Memory") return memoryKeywords(obj);
  if (name == "Explore") return trimmedVal(obj, "task");
  if (name == "LoadSkill") return trimmedVal(obj, "name");
  if (name == "SwitchModel") return trimmedVal(obj, "reason");
  if (name == "CreatePlan") return planNodes(obj);
  if (name == "UpdatePlanStatus") return planStatus(obj);
  // Read, Write, Update, List, Tree, OCR, and every other tool (MCP included).
  return trimmedVal(obj, "path");
}

}  // namespace

std::string cutBytesWithEllipsis(std::string_view s, size_t max, size_t keep, std::string_view tail) {
  // max decides whether to cut and keep how much stays, so the tail can fit inside the limit: with
  // 80 and 77, an 81-byte ASCII text becomes 77 bytes plus "...", 80 in all.
  if (s.size() <= max) return std::string(s);
  return std::string(base::ValidPrefix(s, keep)).append(tail);
}

std::string extractMainArg(std::string_view name, std::string_view args) {
  std::optional<Json> obj = parseToolArgs(args);
  return obj ? mainArgOf(name, *obj) : "";
}

std::string formatToolCallLine(std::string_view name, std::string_view args) {
  if (name == "Update") return formatUpdatePreview(args);
  const std::string shownName = term::Strip(name);
  // Stripped before the empty test and the cut, so control sequences use up none of the byte limit
  // and an argument made only of them leaves no empty parentheses.
  const std::string arg = term::Strip(extractMainArg(name, args));
  if (arg.empty()) return shownName;
  return shownName + " (" + cutBytesWithEllipsis(arg, kToolArgMaxBytes, kToolArgKeepBytes) + ")";
}

}  // namespace mivra::tui

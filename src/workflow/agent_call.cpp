/*
 * Decodes the JSON payload of one agent call into an AgentCall. The text is checked and parsed
 * without exceptions, then small readers take one field each, leaving the default in place when
 * the key is absent or null. The first failure ends the decoding, so the caller gets either a
 * complete call or one error naming the first bad field in reading order. Keys it does not know
 * are ignored.
 */
#include <cmath>

#include "base/json_read.h"
#include "base/json_writer.h"
#include "base/text.h"
#include "workflow/runtime.h"

namespace mivra::workflow {
namespace {

base::Error wrongType(const char* key, const char* want) {
  return base::Error(std::string("field \"") + key + "\" must be " + want);
}

// A JSON null leaves a field as it is, as for a key that is absent.
const nlohmann::json* field(const nlohmann::json& obj, const char* key) {
  // The returned pointer points into obj and is valid only while obj lives unchanged.
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

base::Status readText(const nlohmann::json& obj, const char* key, std::string& out) {
  const nlohmann::json* v = field(obj, key);
  if (v == nullptr) return base::Ok();
  if (!v->is_string()) return wrongType(key, "a string");
  out = v->get<std::string>();
  return base::Ok();
}

base::Status readInt(const nlohmann::json& obj, const char* key, int64_t& out) {
  const nlohmann::json* v = field(obj, key);
  if (v == nullptr) return base::Ok();
  if (v->is_number_integer()) {
    // Without this test 9223372036854775808, one above INT64_MAX, would turn negative in the
    // conversion below.
    if (v->is_number_unsigned() && v->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
      return wrongType(key, "an integer");
    }
    out = v->get<int64_t>();
    return base::Ok();
  }
  // 3.0 is an integer too; 2.5 is not.
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // The bound lies just under 2^63 (about 9.223e18), since casting a double outside int64_t's
    // range is undefined. It also stops infinity, which equals its own truncation; 1e19 is
    // refused.
    if (d == std::trunc(d) && std::fabs(d) < 9.2e18) {
      out = static_cast<int64_t>(d);
      return base::Ok();
    }
  }
  return wrongType(key, "an integer");
}

}  // namespace

// The text "null" counts as no schema because parseAgentCall stores a JSON null in that form.
bool AgentCall::HasSchema() const {
  std::string_view s = base::TrimSpace(Schema);
  return !s.empty() && s != "null";
}

base::Result<AgentCall> parseAgentCall(std::string_view payload) {
  MIVRA_TRY(base::CheckOutsideJson(payload));
  // The engine writes a lone surrogate (a string cut inside an emoji) as its
  // \uXXXX escape, which the decoder refuses; it becomes U+FFFD.
  nlohmann::json v = nlohmann::json::parse(base::ReplaceInvalidJsonText(payload), nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return base::Error("invalid JSON");
  if (!v.is_object()) return base::Error("payload must be a JSON object");
  AgentCall c;
  MIVRA_TRY(readText(v, "prompt", c.Prompt));
  MIVRA_TRY(readText(v, "label", c.Label));
  MIVRA_TRY(readText(v, "phase", c.Phase));
  MIVRA_TRY(readText(v, "model", c.Model));
  // Uses find rather than field(), so a schema of any JSON type is kept as text, null included.
  if (auto it = v.find("schema"); it != v.end()) c.Schema = base::ToJson(*it);
  if (const nlohmann::json* caps = field(v, "capabilities")) {
    if (!caps->is_array()) return wrongType("capabilities", "a list of strings");
    for (const auto& e : *caps) {
      // A null list is skipped as absent, but a null inside the list is an error.
      if (!e.is_string()) return wrongType("capabilities", "a list of strings");
      c.Capabilities.push_back(e.get<std::string>());
    }
  }
  // Only the type is checked; zero and negative numbers pass through as given.
  MIVRA_TRY(readInt(v, "max_tool_iters", c.MaxToolIters));
  MIVRA_TRY(readInt(v, "max_tool_calls", c.MaxToolCalls));
  return c;
}

}  // namespace mivra::workflow

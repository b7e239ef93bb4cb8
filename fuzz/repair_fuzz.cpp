// Repair of tool-call argument texts: whatever the model cut off, the text
// sent back must be JSON, or the next request fails.

#include <nlohmann/json.hpp>

#include "agent/repair.h"
#include "fuzz_check.h"

namespace {

// Valid JSON in the strict sense: the parser alone takes a NUL for the end of
// its input, so a text holding one is refused here first.
bool strictJSON(std::string_view s) {
  return s.find('\0') == std::string_view::npos && nlohmann::json::accept(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mivra;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string repaired = agent::repairArgsJSON(text);
  FUZZ_CHECK(strictJSON(repaired), fuzz::show(repaired));
  // Valid arguments travel unchanged; only a bare null becomes an object.
  if (strictJSON(text) && base::TrimSpace(text) != "null") FUZZ_CHECK(repaired == text, fuzz::show(repaired));

  if (std::optional<std::string> done = agent::completeTruncatedJSON(text)) {
    FUZZ_CHECK(strictJSON(*done), fuzz::show(*done));
  }

  agent::ChatMessage msg;
  msg.Role = "assistant";
  msg.ToolCalls.push_back(agent::ToolCall{"call_0", "function", 0, {"Read", std::string(text)}});
  const std::vector<agent::ChatMessage> out = agent::repairToolCallArgs({msg});
  FUZZ_CHECK(out.size() == 1 && out[0].ToolCalls.size() == 1, "");
  FUZZ_CHECK(out[0].ToolCalls[0].Function.Arguments == repaired, fuzz::show(out[0].ToolCalls[0].Function.Arguments));
  return 0;
}

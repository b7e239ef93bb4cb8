#pragma once
// Scripted answers of a chat-completions endpoint for the fake model server:
// one streamed answer built from text pieces, tool calls, a finish reason and
// usage, in the chunk form such endpoints send.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/http_server.h"

namespace mivra::testing {

// Where the scripted endpoint answers chat completions.
inline constexpr const char* kCompletions = "/chat/completions";

struct ScriptedCall {
  std::string id;
  std::string name;
  std::string arguments;  // JSON text
};

struct ScriptedAnswer {
  std::vector<std::string> pieces{};    // answer text, one event each
  std::vector<std::string> reasoning{};  // reasoning text, one event each
  std::vector<ScriptedCall> calls{};
  std::string finish = "stop";          // "tool_calls" is used when calls are present and finish is "stop"
  std::optional<int64_t> prompt_tokens{};    // usage is sent when set
  int64_t completion_tokens = 0;
};

// The event stream of one answer, ending with "[DONE]".
Answer ModelAnswer(const ScriptedAnswer& a);

// Shorthands.
Answer TextAnswer(std::vector<std::string> pieces);
Answer CallsAnswer(std::vector<ScriptedCall> calls);

}  // namespace mivra::testing

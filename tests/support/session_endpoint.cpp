/*
 * Chooses a model answer from the request's own text, so one stateless function can serve a whole
 * session in any order. A marker in the last message selects a slow stream or a tool call; the
 * follow-up request carrying the tool's result then gets plain text, which ends the exchange.
 */
#include "tests/support/session_endpoint.h"

#include <string>

#include "tests/support/model_requests.h"
#include "tests/support/model_script.h"

namespace mivra::testing {

namespace {

Answer slowAnswer() {
  std::vector<Step> steps;
  // 100 pieces with 300 ms after each stretch the answer to about 30 s, leaving time to act while
  // it streams.
  for (int i = 0; i < 100; ++i) {
    steps.push_back(Step::Event(R"({"choices":[{"index":0,"delta":{"content":"piece )" + std::to_string(i) +
                                R"( "}}]})"));
    steps.push_back(Step::Pause(std::chrono::milliseconds(300)));
  }
  steps.push_back(Step::Event(R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"));
  steps.push_back(Step::Event("[DONE]"));
  return Answer::Events(std::move(steps));
}

}  // namespace

Answer SessionEndpointAnswer(const RecordedRequest& req) {
  // A request that is not streamed is a one-shot one: the summariser's.
  if (req.body.find("\"stream\":true") == std::string::npos) {
    return Answer::Text(R"({"choices":[{"index":0,"message":{"role":"assistant","content":"SUMMARY-OF-EARLIER"},)"
                        R"("finish_reason":"stop"}]})")
        .Header("Content-Type", "application/json");
  }
  const std::string last = LastMessageOf(req);
  const auto tools = MessagesOf(req, "tool");
  // Tested before the markers, so a tool result that happens to contain "[bash]" is reported and
  // does not start another call.
  if (!tools.empty() && last == tools.back()) {
    return TextAnswer({"Result: ", tools.back()});
  }
  // Markers are tried in this order and the first match wins: "[write] [slow]" streams slowly.
  if (last.find("[slow]") != std::string::npos) return slowAnswer();
  if (last.find("[bash]") != std::string::npos) {
    return CallsAnswer({{"call_bash", "Bash", R"({"command":"echo tmux-bash-ran"})"}});
  }
  if (last.find("[write]") != std::string::npos) {
    return CallsAnswer({{"call_write", "Write", R"({"file_path":"planned.txt","content":"x"})"}});
  }
  if (last.find("[ask]") != std::string::npos) {
    return CallsAnswer({{"call_ask", "AskUser",
                         R"({"questions":[{"question":"Which colour?","options":[{"label":"red"},{"label":"blue"}]}]})"}});
  }
  if (last.find("[mcp]") != std::string::npos) {
    return CallsAnswer({{"call_mcp", "mcp__everything__echo", R"({"message":"via mcp"})"}});
  }
  return TextAnswer({"Echo: ", last});
}

}  // namespace mivra::testing

/*
 * Turns a ScriptedAnswer into server-sent events, one JSON chunk each, for the test server to
 * stream. ModelAnswer fixes the order: role, reasoning, text, tool calls, finish reason, optional
 * usage, end mark. The two shorthands fill in one field and go through it.
 */
#include "tests/support/model_script.h"

#include <nlohmann/json.hpp>

namespace mivra::testing {

namespace {

using nlohmann::json;

// Without a finish argument finish_reason is JSON null, which marks the answer as still going on.
Step chunk(json delta, json finish = nullptr) {
  json c = {{"id", "chatcmpl-1"},
            {"object", "chat.completion.chunk"},
            {"choices", json::array({{{"index", 0}, {"delta", std::move(delta)}, {"finish_reason", finish}}})}};
  return Step::Event(c.dump());
}

}  // namespace

Answer ModelAnswer(const ScriptedAnswer& a) {
  std::vector<Step> steps;
  steps.push_back(chunk({{"role", "assistant"}, {"content", ""}}));
  for (const std::string& r : a.reasoning) steps.push_back(chunk({{"reasoning_content", r}}));
  for (const std::string& p : a.pieces) steps.push_back(chunk({{"content", p}}));
  for (size_t i = 0; i < a.calls.size(); ++i) {
    const ScriptedCall& c = a.calls[i];
    // Name first, then the arguments in a second delta, as endpoints stream them.
    steps.push_back(chunk({{"tool_calls", json::array({{{"index", i},
                                                        {"id", c.id},
                                                        {"type", "function"},
                                                        {"function", {{"name", c.name}, {"arguments", ""}}}}})}}));
    // The shared index ties this delta to the one that named the call; the id and name are not
    // repeated.
    steps.push_back(
        chunk({{"tool_calls", json::array({{{"index", i}, {"function", {{"arguments", c.arguments}}}}})}}));
  }
  // Calls with the default "stop" finish as "tool_calls", but calls with "length" stay "length",
  // so a test can script a cut-off answer.
  const std::string finish = !a.calls.empty() && a.finish == "stop" ? "tool_calls" : a.finish;
  steps.push_back(chunk(json::object(), finish));
  // Usage has a chunk of its own with empty choices, after the finish reason. 12 prompt and 5
  // completion tokens give a total of 17; without prompt_tokens, completion_tokens is ignored.
  if (a.prompt_tokens) {
    json u = {{"id", "chatcmpl-1"},
              {"object", "chat.completion.chunk"},
              {"choices", json::array()},
              {"usage",
               {{"prompt_tokens", *a.prompt_tokens},
                {"completion_tokens", a.completion_tokens},
                {"total_tokens", *a.prompt_tokens + a.completion_tokens}}}};
    steps.push_back(Step::Event(u.dump()));
  }
  steps.push_back(Step::Event("[DONE]"));
  return Answer::Events(std::move(steps));
}

Answer TextAnswer(std::vector<std::string> pieces) {
  ScriptedAnswer a;
  a.pieces = std::move(pieces);
  return ModelAnswer(a);
}

Answer CallsAnswer(std::vector<ScriptedCall> calls) {
  ScriptedAnswer a;
  a.calls = std::move(calls);
  return ModelAnswer(a);
}

}  // namespace mivra::testing

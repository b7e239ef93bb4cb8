/*
 * Checks the translation from agent stream messages to panel events by comparing the JSON of each
 * resulting event with the exact expected text, so field names, their order and left-out fields
 * all count. Messages the panel does not take from here must give no event.
 */
#include "web/to_web_event.h"

#include <gtest/gtest.h>

#include "web/records_json.h"

namespace mivra::web {
namespace {

TEST(ToWebEvent, MirroredTurnMessagesBecomeTheirEvents) {
  agent::UsageMsg usage;
  usage.Usage.PromptTokens = 10;
  usage.Usage.CompletionTokens = 5;
  usage.Usage.PromptCacheHitTokens = 7;
  usage.Usage.PromptCacheMissTokens = 3;
  agent::PlanItem item;
  item.ID = "a";
  item.Title = "A";
  item.Model = "pro";
  item.DependsOn = {"z"};
  // The phase list does not show up in the expected JSON, and the item's status, left unset here,
  // comes out as "pending".
  agent::PlanCreatedMsg plan{{item}, "todo", {"phase"}};
  const std::vector<std::pair<agent::StreamMsg, std::string>> cases = {
      {agent::ToolCallStartMsg{"Bash", R"({"cmd":"ls"})", nullptr}, R"({"kind":"tool_call","name":"Bash","args":"{\"cmd\":\"ls\"}"})"},
      {agent::ToolCallResultMsg{"Bash", "", false}, R"({"kind":"tool_result","name":"Bash","success":false})"},
      {usage, R"({"kind":"usage","usage":{"promptTokens":10,"completionTokens":5,"cacheHit":7,"cacheMiss":3}})"},
      {agent::ReasoningTokenMsg{"hm"}, R"({"kind":"reasoning_token","text":"hm"})"},
      {agent::StreamDoneMsg{}, R"({"kind":"done"})"},
      {agent::StreamErrMsg{base::Error("boom")}, R"({"kind":"error","text":"boom"})"},
      {plan, R"({"kind":"plan","plan":[{"id":"a","title":"A","model":"pro","status":"pending","dependsOn":["z"]}],"planKind":"todo"})"},
      {agent::TaskStatusMsg{"a", "done", "ok"}, R"({"kind":"plan_status","id":"a","status":"done","summary":"ok"})"},
      {agent::ModelSwitchMsg{"pro", "m", "hard"}, R"({"kind":"model_switch","role":"pro","modelId":"m","reason":"hard"})"},
  };
  for (const auto& [msg, want] : cases) {
    auto ev = ToWebEvent(msg);
    ASSERT_TRUE(ev) << want;
    EXPECT_EQ(EventJSON(*ev), want);
  }
  // An empty result means the message is not mirrored by this path; it is not an error.
  EXPECT_FALSE(ToWebEvent(agent::TokenMsg{"answer text goes through the topic filter"}));
  EXPECT_FALSE(ToWebEvent(agent::CompactingMsg{}));
}

}  // namespace
}  // namespace mivra::web

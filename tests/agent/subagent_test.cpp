/*
 * Runs sub-agents and explorers against a local HTTP server that plays the model, then checks the
 * returned text or error and the requests the server recorded. A test first scripts the answers on
 * the chat path, builds options that point at that server, and starts the run. Queued answers are
 * used up in order, one for each model round, while a routed answer serves as many rounds as the
 * run asks for. The request count and the last messages sent show how the run went on between
 * rounds. The prompt, model choice and tool list are also checked directly, without a model.
 */
#include "agent/subagent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/explore.h"
#include "tests/support/model_requests.h"
#include "tests/support/model_script.h"

namespace mivra::agent {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::CallsAnswer;
using testing::ModelAnswer;
using testing::TextAnswer;
using testing::TestHttpServer;

// Must stay the base URL's "/v1" from entryOf plus the chat endpoint, or the scripted answers
// would sit on a path that is not asked for.
constexpr const char* kV1ChatPath = "/v1/chat/completions";

// The default window leaves ample room for the short prompts here; the budget test lowers it to
// 100 to go over.
ModelEntry entryOf(const TestHttpServer& srv, int64_t window = 100000) {
  ModelEntry e;
  e.BaseURL = srv.Url("/v1");
  e.Model = "m";
  e.APIKey = "k";
  e.ContextWindow = window;
  e.MaxTokens = 1000;
  return e;
}

// The plain case: no schema, full output, review mode or approvals channel, which tests add as
// needed. The ID matters because error texts quote it as [n1].
subAgentOptions optionsOf(const TestHttpServer& srv) {
  subAgentOptions o;
  o.Entry = entryOf(srv);
  o.ID = "n1";
  o.Goal = "do it";
  o.Task = "the task";
  o.Cwd = "/ws";
  return o;
}

// The name is trimmed and matched without regard to case, so " PRO " picks Pro, while an empty or
// unknown name picks Flash. An entry with an empty Model is passed over for the other one, in both
// directions.
TEST(SubAgent, ResolveModelEntry) {
  ModelConfig m;
  m.Flash.Model = "f";
  m.Pro.Model = "p";
  EXPECT_EQ(resolveModelEntry(" PRO ", m).Model, "p");
  EXPECT_EQ(resolveModelEntry("flash", m).Model, "f");
  EXPECT_EQ(resolveModelEntry("", m).Model, "f");
  m.Pro.Model = "";
  EXPECT_EQ(resolveModelEntry("pro", m).Model, "f");
  m.Pro.Model = "p";
  m.Flash.Model = "";
  EXPECT_EQ(resolveModelEntry("anything", m).Model, "p");
}

// Blank text, null and empty JSON containers count as no output, with white space allowed around
// and inside them. A plain word such as "none" is a real answer.
TEST(SubAgent, DegenerateOutput) {
  for (const char* s : {"", "  \n", "{}", "[ ]", " null ", "{\n}"}) EXPECT_TRUE(isDegenerateOutput(s)) << s;
  for (const char* s : {"[1]", "none", "{\"a\":1}"}) EXPECT_FALSE(isDegenerateOutput(s)) << s;
}

TEST(SubAgent, SystemPromptParts) {
  TestHttpServer srv;
  subAgentOptions o = optionsOf(srv);
  std::string p = subAgentSystemPrompt(o);
  EXPECT_THAT(p, HasSubstr("\n- 用户的原始任务背景: the task\n- 你这一项的具体目标: do it"));
  EXPECT_THAT(p, ::testing::EndsWith("完成后只输出一段简短(<200 字)的结果总结。不要写多余的客套。"));
  EXPECT_THAT(p, ::testing::Not(HasSubstr("Available Skills")));
  o.Skills = "- s1";
  o.Upstream = {{"a", "sum a"}};
  o.FullOutput = true;
  p = subAgentSystemPrompt(o);
  EXPECT_THAT(p, HasSubstr("**Available Skills**"));
  EXPECT_THAT(p, HasSubstr("\n\n上游已完成节点的产出 (作为上下文使用):\n- [a] sum a"));
  EXPECT_THAT(p, HasSubstr("完成后直接输出你这一项的完整结果"));
  // FullOutput is still set here, so a schema's demand for the tool has to appear even then. The
  // text "{}" already counts as a schema.
  o.Schema = "{}";
  EXPECT_THAT(subAgentSystemPrompt(o), HasSubstr("【必须调用 `structured_output` 工具】"));
}

TEST(SubAgent, EmptyAnswerGivesTheFallback) {
  TestHttpServer srv;
  srv.Route(kV1ChatPath, TextAnswer({"  "}));
  auto r = runSubAgent(base::Context::Background(), optionsOf(srv));
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(*r, "(子 agent 未给出明确结论)");
  auto req = srv.Requests().at(0);
  EXPECT_EQ(testing::LastMessageOf(req), "do it");
}

// The first empty answer and two nudges make three requests: "{}", "[ ]", then "null". After the
// third the run stops asking but still succeeds. A caller that wants JSON gets the last answer as
// it stands, others get a notice naming the node.
TEST(SubAgent, DegenerateFullOutputIsNudgedTwice) {
  for (bool wantJSON : {false, true}) {
    TestHttpServer srv;
    srv.Enqueue(kV1ChatPath, TextAnswer({"{}"}));
    srv.Enqueue(kV1ChatPath, TextAnswer({"[ ]"}));
    srv.Enqueue(kV1ChatPath, TextAnswer({"null"}));
    subAgentOptions o = optionsOf(srv);
    o.FullOutput = true;
    o.WantJSON = wantJSON;
    auto r = runSubAgent(base::Context::Background(), o);
    ASSERT_TRUE(r.ok());
    if (wantJSON) {
      EXPECT_EQ(*r, "null");
    } else {
      EXPECT_EQ(*r, "(子 agent [n1] 连续 3 次只返回空结果,模型可能对该输入不稳定——建议换更强模型或缩小该步骤输入)");
    }
    EXPECT_EQ(srv.Requests().size(), 3u);
  }
}

// Only one answer is queued, so the run has to end with this batch instead of asking the model
// again. The arguments of the structured_output call become the result, whatever else was called
// beside it.
TEST(SubAgent, StructuredOutputEndsTheRunAfterTheBatch) {
  TestHttpServer srv;
  srv.Enqueue(kV1ChatPath, CallsAnswer({{"c1", "Read", R"({"path":"/nonexistent/x"})"},
                                 {"c2", "structured_output", R"({"answer":42})"}}));
  subAgentOptions o = optionsOf(srv);
  o.Schema = R"({"type":"object","properties":{"answer":{"type":"integer"}}})";
  auto r = runSubAgent(base::Context::Background(), o);
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(*r, R"({"answer":42})");
  auto body = nlohmann::json::parse(srv.Requests().at(0).body);
  EXPECT_EQ(body["tools"].back()["function"]["name"], "structured_output");
  EXPECT_EQ(body["tools"].back()["function"]["parameters"]["properties"]["answer"]["type"], "integer");
}

// The halves are joined directly: the space after the comma comes from the first piece, so
// trimming a cut answer would lose it.
TEST(SubAgent, LengthCutsAreContinuedWithoutSeparator) {
  TestHttpServer srv;
  srv.Enqueue(kV1ChatPath, ModelAnswer({.pieces = {"first half, "}, .finish = "length"}));
  srv.Enqueue(kV1ChatPath, TextAnswer({"second half"}));
  auto r = runSubAgent(base::Context::Background(), optionsOf(srv));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "first half, second half");
  EXPECT_THAT(testing::LastMessageOf(srv.Requests().at(1)), StartsWith("上次回答因长度上限被截断"));
}

// The routed answer repeats a Read of a path that does not exist, so no round succeeds. The
// fifteenth failure ends the run with an error, before a sixteenth request is sent.
TEST(SubAgent, StuckToolLoopEndsInTheFifteenthRound) {
  TestHttpServer srv;
  srv.Route(kV1ChatPath, CallsAnswer({{"c", "Read", R"({"path":"/nonexistent/x"})"}}));
  auto r = runSubAgent(base::Context::Background(), optionsOf(srv));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "子 agent [n1] 连续 15 轮工具调用均未成功,疑似卡死,中止");
  EXPECT_EQ(srv.Requests().size(), 15u);
}

TEST(SubAgent, BudgetIsCodePointsOverThree) {
  TestHttpServer srv;
  subAgentOptions o = optionsOf(srv);
  o.Entry.ContextWindow = 100;
  // At three characters to a token the goal alone comes to 300 / 3 = 100, the whole window, and
  // the system prompt comes on top. The check runs before the first request, so the server sees
  // none.
  o.Goal = std::string(300, 'x');
  auto r = runSubAgent(base::Context::Background(), o);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().Message(), StartsWith("子 agent [n1] 上下文超预算(~"));
  EXPECT_THAT(r.error().Message(), ::testing::EndsWith("/100 tokens),中止"));
  EXPECT_TRUE(srv.Requests().empty());
}

TEST(SubAgent, ReviewModeAsksOnTheStartingChannel) {
  TestHttpServer srv;
  srv.Enqueue(kV1ChatPath, CallsAnswer({{"c1", "Bash", R"({"command":"echo hi"})"}}));
  srv.Enqueue(kV1ChatPath, TextAnswer({"gave up"}));
  subAgentOptions o = optionsOf(srv);
  o.Mode = AgentMode::Review;
  o.Approvals = std::make_shared<TurnChan>(kTurnChanSlots);
  // The user's side needs its own thread: runSubAgent holds this one until the call has been
  // decided. The start message carries the channel for the decision, and the result follows on the
  // same approvals channel.
  std::thread user([ch = o.Approvals] {
    auto m = ch->Recv();
    ASSERT_TRUE(m && std::holds_alternative<ToolCallStartMsg>(*m));
    auto& start = std::get<ToolCallStartMsg>(*m);
    EXPECT_EQ(start.Name, "Bash");
    ASSERT_TRUE(start.ReviewCh);
    EXPECT_TRUE(start.ReviewCh->Send(false).ok());
    m = ch->Recv();
    ASSERT_TRUE(m && std::holds_alternative<ToolCallResultMsg>(*m));
    EXPECT_EQ(std::get<ToolCallResultMsg>(*m).Output, "操作已被用户拒绝 (review 模式)");
  });
  auto r = runSubAgent(base::Context::Background(), o);
  user.join();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "gave up");
  // The model gets the same refusal text as its tool result, so a refused call does not end the
  // run and the next round can answer.
  EXPECT_THAT(testing::MessagesOf(srv.Requests().at(1), "tool"),
              ::testing::ElementsAre("操作已被用户拒绝 (review 模式)"));
}

// ---- Explore ----

TEST(Explore, PromptToolsAndDepth) {
  // Depth names are matched by case, unlike model names: "Quick" is not "quick" and falls back to
  // the middle level, as an empty depth does.
  EXPECT_THAT(exploreSystemPrompt("Quick", "/w"), ::testing::EndsWith("详尽程度:中等:适度展开,覆盖主要位置后即可下结论。\n当前工作目录:/w"));
  EXPECT_THAT(exploreSystemPrompt("", "/w"), HasSubstr("中等:"));
  EXPECT_THAT(exploreSystemPrompt("thorough", "/w"), HasSubstr("彻底:"));
  EXPECT_THAT(exploreSystemPrompt("quick", "/w"), HasSubstr("快速:"));
  std::vector<std::string> names;
  for (const auto& s : exploreToolSpecs()) names.push_back(s.Function.Name);
  // Eight names in all, with the eight distinct ones below each present, leave no room for another
  // tool; their order is free.
  EXPECT_EQ(names.size(), 8u);
  for (const char* n : {"List", "Tree", "Glob", "Grep", "Read", "CodeGraph", "Search", "Fetch"}) {
    EXPECT_THAT(names, ::testing::Contains(n));
  }
}

// The cap is 8000 characters of the conclusion itself; the notice is added after it, so a cut
// result is longer than 8000. At exactly 8000 nothing is cut or added.
TEST(Explore, ConclusionsAreCappedAndBlankOnesReplaced) {
  struct Case {
    std::string answer;
    std::string want;
  } cases[] = {
      {" \n ", "(探索子 agent 未给出明确结论)"},
      {std::string(8000, 'a'), std::string(8000, 'a')},
      {std::string(8001, 'a'), std::string(8000, 'a') + "\n\n…(探索结论过长已截断。如需更细的内容,请缩小探索范围、用更聚焦的 task 重新 Explore,或直接用 Read/Grep 定位。)"},
  };
  for (const Case& c : cases) {
    TestHttpServer srv;
    srv.Route(kV1ChatPath, TextAnswer({c.answer}));
    auto r = runExplore(base::Context::Background(), {entryOf(srv), "find x", "quick", "/w"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.want);
  }
}

// A refusal is sent back as the call's tool result, one for each call in the batch, and the
// explorer carries on to its next answer.
TEST(Explore, ToolsOutsideItsListAreRefusedInEveryMode) {
  TestHttpServer srv;
  srv.Enqueue(kV1ChatPath, CallsAnswer({{"c1", "Write", R"({"path":"/tmp/x","content":"y"})"}, {"c2", "Todo", R"({"todos":[]})"}}));
  srv.Enqueue(kV1ChatPath, TextAnswer({"done"}));
  auto r = runExplore(base::Context::Background(), {entryOf(srv), "find x", "", "/w"});
  ASSERT_TRUE(r.ok());
  auto tools = testing::MessagesOf(srv.Requests().at(1), "tool");
  ASSERT_EQ(tools.size(), 2u);
  for (const auto& t : tools) EXPECT_THAT(t, StartsWith("探索子 agent 只能使用只读工具"));
}

TEST(Explore, CallTextsOfTheTurnLoop) {
  TestHttpServer srv;
  ModelConfig models;
  models.Flash = entryOf(srv);
  // A task of spaces counts as missing and gives a failed tool result that tells the model which
  // argument is needed.
  EXPECT_EQ(handleExploreCall(base::Context::Background(), R"({"task":"  "})", models, "/w"),
            (tools::ToolResult{"Explore 需要 task 参数(要探索的问题 / 要带回的结论)。", false}));
  srv.Route(kV1ChatPath, TextAnswer({"boom"}));
  srv.Route(kV1ChatPath, testing::Answer::Text("down", 400));
  auto r = handleExploreCall(base::Context::Background(), R"({"task":"x"})", models, "/w");
  EXPECT_FALSE(r.Success);
  // A failed model request also comes back as a failed tool result, with this prefix before the
  // cause.
  EXPECT_THAT(r.Output, StartsWith("探索失败:"));
}

}  // namespace
}  // namespace mivra::agent

// The Workflow tool: its argument texts, list and create, the failures of
// run before anything runs, and an approved run inside a real turn whose
// sub-agents talk to the fake model endpoint.

#include "workflow/tool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/turn_loop.h"
#include "base/files.h"
#include "base/paths.h"
#include "tests/support/http_server.h"
#include "tests/support/model_requests.h"
#include "tests/support/model_script.h"
#include "tests/support/temp_home.h"
#include "workflow/journal.h"

namespace mivra::workflow {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Each row pairs an argument text with its parsed value. Blank text and null give no value, and
// valid JSON is kept as it is. Other text is split at spaces into key=value pairs whose values
// stay strings. In the fifth row the later "depth=" replaces "depth=2" with an empty string, and
// "=skip" is dropped because its key is empty. When no usable pair is found, as with "word" or "
// =only ", the whole trimmed text becomes one JSON string.
TEST(WorkflowToolArgsTest, ArgsText) {
  const std::pair<const char*, std::optional<nlohmann::json>> cases[] = {
      {"", std::nullopt},
      {"  null ", std::nullopt},
      {R"( {"a": [1]} )", nlohmann::json{{"a", {1}}}},
      {"7", nlohmann::json(7)},
      {"topic=x  depth=2 depth= =skip", nlohmann::json{{"topic", "x"}, {"depth", ""}}},
      {"word", nlohmann::json("word")},
      {" =only ", nlohmann::json("=only")},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parseWorkflowToolArgs(text), want) << text;
}

// The workspace sits inside the temporary home but has its own .mivra and .claude directories, so
// project and home workflows stay apart.
class WorkflowToolTest : public testing::TempHomeTest {
 protected:
  WorkflowToolTest() {
    workspace_ = home_.Path().string() + "/ws";
    EXPECT_TRUE(base::MkdirAll(workspace_, 0755).ok());
  }
  // Calls the handler directly, without a turn loop, so no approval is asked even for run. The
  // channel is new for each call and nothing here reads it; tests see only the returned result.
  tools::ToolResult call(const std::string& args) {
    agent::WorkflowToolCall c;
    c.Call.Function.Name = "Workflow";
    c.Call.Function.Arguments = args;
    auto ch = std::make_shared<agent::TurnChan>(agent::kTurnChanSlots);
    return handleWorkflowTool(base::Context::Background(), agent::AgentMode::Auto, workspace_, "", ch, c);
  }
  // A failed ASSERT leaves only this helper, not the test that called it.
  void put(const std::string& dir, const std::string& file, const std::string& text) {
    ASSERT_TRUE(base::MkdirAll(dir, 0755).ok());
    ASSERT_TRUE(base::WriteFile(dir + "/" + file, text, 0644).ok());
  }
  std::string workspace_;
};

TEST_F(WorkflowToolTest, ListAndCreate) {
  EXPECT_EQ(call(R"({"action":"list"})"), (tools::ToolResult{"当前没有 workflow。可用 action=create 创建一个。", true}));

  const tools::ToolResult made = call(R"({"action":"create","saveAs":"my-flow","script":"meta={description:'d1'}"})");
  const std::string path = workspace_ + "/.mivra/workflows/my-flow.mjs";
  EXPECT_EQ(made, (tools::ToolResult{"已保存 workflow \"my-flow\" → " + path +
                                         "\n可以用 `/workflow my-flow` 运行,或调用 Workflow(action:\"run\", "
                                         "name:\"my-flow\")(运行前会请用户确认)。",
                                     true}));
  // The script is stored unchanged, with no newline added.
  EXPECT_EQ(base::ReadFile(path).value(), "meta={description:'d1'}");
  // The list also covers the home's .claude directory and .js files, and a script without a
  // description is still listed, with empty text after its name.
  put(home_.Path().string() + "/.claude/workflows", "bare.js", "no description");
  // The action is matched after trimming and without regard to case.
  EXPECT_EQ(call(R"({"action":" LIST "})"), (tools::ToolResult{"- bare: \n- my-flow: d1", true}));
}

TEST_F(WorkflowToolTest, CreateFailures) {
  const std::string needs = "Workflow create 需要 saveAs(kebab-case 名字)和 script(完整脚本源码)";
  EXPECT_EQ(call(R"({"action":"create","saveAs":" ","script":"x"})").Output, needs);
  EXPECT_EQ(call(R"({"action":"create","saveAs":"a","script":"  "})").Output, needs);
  // A blank saveAs counts as missing, but a name with a leading space is not trimmed into a valid
  // one; it reaches the name check and is refused.
  EXPECT_EQ(call(R"({"action":"create","saveAs":" lead","script":"x"})").Output,
            "保存失败: 非法 workflow 名 \" lead\"(仅允许字母数字 . _ -,kebab-case)");

  // The name is what collides, not the file name: an empty taken.js blocks a create that would
  // write taken.mjs.
  put(workspace_ + "/.mivra/workflows", "taken.js", "");
  EXPECT_EQ(call(R"({"action":"create","saveAs":"taken","script":"x"})"),
            (tools::ToolResult{"保存失败: workflow \"taken\" 已存在(换个名字或先删)", false}));
  // Only the project's own save directory blocks a name.
  put(workspace_ + "/.claude/workflows", "elsewhere.mjs", "");
  put(home_.Path().string() + "/.mivra/workflows", "elsewhere.mjs", "");
  EXPECT_TRUE(call(R"({"action":"create","saveAs":"elsewhere","script":"x"})").Success);
}

TEST_F(WorkflowToolTest, BadCallsAnswerWithTheirTexts) {
  // args must be a string, so an object there fails the parsing of the whole call before the name
  // is looked up.
  EXPECT_THAT(call(R"({"action":"run","name":"x","args":{"k":"v"}})").Output,
              HasSubstr("Workflow: 参数解析失败: "));
  EXPECT_THAT(call("not json").Output, HasSubstr("Workflow: 参数解析失败: "));
  EXPECT_EQ(call(R"({"action":"delete"})"), (tools::ToolResult{"Workflow action 必须是 create / run / list 之一", false}));
  EXPECT_EQ(call(R"({"action":"run","name":"  "})").Output, "Workflow run 需要 name(要运行的 workflow 名)");
  EXPECT_THAT(call(R"({"action":"run","name":"absent"})").Output, HasSubstr("加载失败: workflow \"absent\" 未找到"));
  // This script is found and loaded, so its wrong export shows up as a run failure, not a load
  // failure.
  put(workspace_ + "/.mivra/workflows", "broken.mjs", "export default 1;");
  EXPECT_EQ(call(R"({"action":"run","name":"broken"})").Output,
            "运行失败: workflow \"broken\": 脚本必须 `export default async function main(args)`(已保存进度,下次运行可 resume)");
}

// An approved run inside a real turn: the turn loop asks first, the
// sub-agents' requests reach the endpoint, progress arrives between the
// call's start and result, and the result goes back to the model.
class WorkflowTurnTest : public WorkflowToolTest {
 protected:
  testing::TestHttpServer server_;
};

TEST_F(WorkflowTurnTest, ApprovedRunReportsProgressAndReturnsTheResult) {
  put(workspace_ + "/.mivra/workflows", "two.mjs", R"(
export const meta = { name: 'two', phases: [{title: 'Draft'}, {title: 'Check'}] };
export default async function main(args) {
  phase('Draft');
  const a = await agent('write a draft about ' + args.topic, {label: 'draft'});
  phase('Check');
  const b = await agent('check: ' + a, {label: 'check'});
  return a + ' / ' + b;
})");
  constexpr const char* kCompletions = "/chat/completions";
  // Answers are queued in the order the requests come: the main model's tool call, the draft
  // agent, the check agent, then the main model's closing text. The script awaits each agent in
  // turn, which keeps that order fixed.
  server_.Enqueue(kCompletions, testing::CallsAnswer({{"c1", "Workflow",
                                                        R"({"action":" Run ","name":"two","args":"topic=tea"})"}}));
  server_.Enqueue(kCompletions, testing::TextAnswer({"DRAFT"}));
  server_.Enqueue(kCompletions, testing::TextAnswer({"CHECKED"}));
  server_.Enqueue(kCompletions, testing::TextAnswer({"all done"}));

  agent::TurnOptions options;
  options.Models.Flash = agent::ModelEntry{server_.Url(""), "m-flash", "key", 0, 0, "", "", false};
  // The pin picks the Flash entry, the only one filled in here, which points at the test server.
  options.ModelPin = "flash";
  options.WorkingMode = "velmaris";
  options.Workflow = handleWorkflowTool;
  agent::ChatMessage user;
  user.Role = "user";
  user.Content = "run the workflow";
  agent::TurnStream turn =
      agent::StartStream(base::Context::Background(), {user}, agent::AgentMode::Auto, workspace_, options);

  std::vector<std::string> seen;
  std::string result;
  bool asked = false;
  while (auto m = turn.Listen()) {
    if (auto* start = std::get_if<agent::ToolCallStartMsg>(&*m)) {
      asked = start->ReviewCh != nullptr;
      // Sending true approves the call and lets the workflow run.
      if (start->ReviewCh) start->ReviewCh->TrySend(true);
      seen.push_back("start");
    } else if (auto* plan = std::get_if<agent::PlanCreatedMsg>(&*m)) {
      // Repeated plan messages in a row are folded into one entry, so the expected order does not
      // depend on how many arrive. back() needs an earlier entry, which the start message
      // supplies.
      if (seen.back() != "plan") seen.push_back("plan");
      EXPECT_THAT(plan->Phases, ElementsAre("Draft", "Check"));
    } else if (auto* r = std::get_if<agent::ToolCallResultMsg>(&*m)) {
      result = r->Output;
      seen.push_back(r->Success ? "result" : "failed");
    } else if (std::holds_alternative<agent::StreamDoneMsg>(*m)) {
      seen.push_back("done");
    } else if (auto* e = std::get_if<agent::StreamErrMsg>(&*m)) {
      // Recording the error text makes the order check below print it on failure.
      seen.push_back("err: " + e->Err.Message());
    }
  }
  EXPECT_TRUE(asked);  // asked although the turn runs in auto mode
  EXPECT_THAT(seen, ElementsAre("start", "plan", "result", "done"));
  EXPECT_EQ(result, "workflow 运行完成,最终结果:\nDRAFT / CHECKED\n\n请基于以上结果给用户写一段简洁总结。");

  const auto reqs = server_.Requests();
  // An ASSERT, because the lines below index into the requests: 1 is the draft agent, 2 the check
  // agent, 3 the main model's second request.
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_THAT(testing::MessagesOf(reqs[1], "user").front(), HasSubstr("write a draft about tea"));
  EXPECT_THAT(testing::MessagesOf(reqs[2], "user").front(), HasSubstr("check: DRAFT"));
  EXPECT_EQ(testing::LastMessageOf(reqs[3]), result);
  // A finished run leaves no journal behind.
  const std::string journals = home_.Path().string() + "/.mivra/workflows/.journal";
  // The journal's name joins the workflow name and a hash of the parsed arguments as compact JSON,
  // so "topic=tea" is hashed as {"topic":"tea"}. Keep both in step with the call above, since a
  // path that was never used would be absent too.
  EXPECT_FALSE(base::Exists(journals + "/two." + hashHex(R"({"topic":"tea"})", 8) + ".jsonl"));
}

}  // namespace
}  // namespace mivra::workflow

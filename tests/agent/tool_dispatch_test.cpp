/*
 * Runs single tool calls through executeTool and runExecutorWithin and compares the text and
 * success flag that come back, then checks the helpers that set limits, list tools and repair
 * message history. Fake tools reach the dispatcher through the registry, whose MCP list lives on
 * outside a test, so the fixture empties it afterwards. The guarded executor tests skip the
 * registry and hand over a Tool directly, which lets them set limits far shorter than the tool's
 * own work and watch what the task does after its caller has been answered.
 */
#include "agent/tool_dispatch.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "tools/act_gate.h"
#include "tools/registry.h"

namespace mivra::agent {
namespace {

using namespace std::chrono_literals;
using tools::ToolResult;

const base::Context bg = base::Context::Background();

ToolCall call(std::string name, std::string args) {
  ToolCall c;
  c.ID = "call_1";
  c.Type = "function";
  c.Function = {std::move(name), std::move(args)};
  return c;
}

// The name is more than a label: runExecutorWithin picks its timeout text by it, so tests borrow
// names such as Read and CodeGraph for their wording.
tools::Tool mcpTool(std::string name, tools::ToolExecutor exec) {
  tools::Tool t;
  t.Name = std::move(name);
  t.Executor = std::move(exec);
  return t;
}

class DispatchTest : public ::testing::Test {
 protected:
  // Some executors capture a test's locals by reference, as Probe does with runs; left registered,
  // they would point at variables that are gone.
  void TearDown() override { tools::SetMCPTools({}); }
};

TEST_F(DispatchTest, RefusalsAreResultsNotErrors) {
  struct Case {
    const char* name;
    ToolCall call;
    AgentMode mode;
    std::string want;
  };
  const Case cases[] = {
      {"unknown tool", call("Delete", "{}"), AgentMode::Auto, "未注册的工具: Delete"},
      {"plan mode refuses Bash", call("Bash", R"({"command":"touch x"})"), AgentMode::Plan,
       "当前是 plan 模式,禁止 Bash(只读规划,不修改文件 / 不执行命令)。请先用 /auto 切换到 auto 模式再执行该操作。"},
      {"loop-only tool", call("SwitchModel", "{}"), AgentMode::Auto,
       "工具 SwitchModel 不能直接执行(应在 agent 循环内被拦截);请用别的工具完成此步骤"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(executeTool(bg, c.call, c.mode, nullptr), (ToolResult{c.want, false})) << c.name;
  }
  // The text [1,2] is valid JSON but not an object, so it cannot become an argument table; the
  // refusal quotes it back after "raw=".
  const ToolResult bad = executeTool(bg, call("Read", "[1,2]"), AgentMode::Auto, nullptr);
  EXPECT_FALSE(bad.Success);
  EXPECT_EQ(bad.Output.rfind("参数解析失败: ", 0), 0u) << bad.Output;
  EXPECT_NE(bad.Output.find(" / raw=[1,2]"), std::string::npos) << bad.Output;
}

TEST_F(DispatchTest, PlanModeStillRunsOtherTools) {
  std::atomic<int> runs{0};
  tools::SetMCPTools({mcpTool("Probe", [&runs](const base::Context&, const tools::ArgTable&) {
    ++runs;
    return ToolResult{"ran", true};
  })});
  // An empty argument string counts as no arguments rather than a parse failure, so the executor
  // still runs.
  EXPECT_EQ(executeTool(bg, call("Probe", ""), AgentMode::Plan, nullptr), (ToolResult{"ran", true}));
  EXPECT_EQ(runs.load(), 1);
}

TEST_F(DispatchTest, LastPathIsRememberedAndFillsAnUpdateWithoutOne) {
  std::string last;
  // Only Read, Write and Update move the memory; the built-in Read is used as is.
  (void)executeTool(bg, call("Read", R"({"path":"  a.go "})"), AgentMode::Auto, &last);
  EXPECT_EQ(last, "a.go");
  (void)executeTool(bg, call("Grep", R"({"path":"b.go","pattern":"x"})"), AgentMode::Auto, &last);
  EXPECT_EQ(last, "a.go");
  (void)executeTool(bg, call("Update", R"({"path":" "})"), AgentMode::Auto, &last);
  // A path of blanks counts as none; storing it would lose the file the update is meant to fall
  // back on.
  EXPECT_EQ(last, "a.go");
  // Without a memory nothing is remembered.
  (void)executeTool(bg, call("Read", R"({"path":"c.go"})"), AgentMode::Auto, nullptr);
  EXPECT_EQ(last, "a.go");
}

TEST_F(DispatchTest, ResultsAreClampedPerCall) {
  tools::SetMCPTools({mcpTool("Big", [](const base::Context&, const tools::ArgTable&) {
    // The last character takes three UTF-8 bytes, which makes 98306 in all. A cut falling inside
    // it has to step back to 98303, or the output would end in a broken character.
    return ToolResult{std::string(98303, '.') + "中", true};
  })});
  const ToolResult r = executeTool(bg, call("Big", "{}"), AgentMode::Auto, nullptr);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.Output.substr(0, 98305), std::string(98303, '.') + "\n\n");
  EXPECT_NE(r.Output.find("Big 返回 98306 字节,已截断至 98303 字节"), std::string::npos);
}

TEST(GuardedExecutorTest, OverrunReturnsTheTimeoutTextAndTheTaskFinishesOnItsOwn) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  tools::Tool slow = mcpTool("Read", [finished](const base::Context&, const tools::ArgTable& args) {
    std::this_thread::sleep_for(300ms);
    finished->store(true);
    return ToolResult{tools::argStr(args, "path"), true};
  });
  tools::ArgTable args{{"path", "x"}};
  const ToolResult r = runExecutorWithin(bg, slow, args, 20ms);
  EXPECT_EQ(r, (ToolResult{"工具 Read 执行超时(20ms)。目标可能位于卡死的挂载点(如 WSL /mnt/c 的 9p),"
                           "或是非普通文件(管道/设备)。请换个路径或确认挂载可用。",
                           false}));
  EXPECT_FALSE(finished->load());
  // The caller's copies may go away; the task keeps its own.
  slow = tools::Tool{};
  args.clear();
  for (int i = 0; i < 200 && !finished->load(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(finished->load());

  EXPECT_EQ(runExecutorWithin(bg, mcpTool("Read", [](const base::Context&, const tools::ArgTable&) { return ToolResult{"ok", true}; }),
                              {}, 30s),
            (ToolResult{"ok", true}));

  // CodeGraph waits for the index, never for a mount: its text says so.
  const tools::Tool graph = mcpTool("CodeGraph", [](const base::Context& ctx, const tools::ArgTable&) {
    return ToolResult{"", ctx.WaitFor(5s)};
  });
  EXPECT_EQ(runExecutorWithin(bg, graph, {}, 20ms),
            (ToolResult{"工具 CodeGraph 执行超时(20ms)。代码索引仍在构建(或查询过于耗时),请稍后再试,或先改用 Grep/Glob。",
                        false}));
}

// A call answered "timed out" never acts afterwards, and its context ends so
// it can stop its work; a call that began to act before the limit passed is
// waited for, so its answer says what it did.
TEST(GuardedExecutorTest, AnAbandonedCallNeverActsAndAnActingOneIsWaitedFor) {
  struct Seen {
    // -1 means the tool has not asked yet, so the polling loop below can tell that from the
    // answers 0 and 1.
    std::atomic<int> mayAct{-1};
    std::atomic<bool> ctxEnded{false};
  };
  auto late = std::make_shared<Seen>();
  const tools::Tool slowWriter = mcpTool("Update", [late](const base::Context& ctx, const tools::ArgTable&) {
    std::this_thread::sleep_for(200ms);
    // This has to be written before mayAct: the test waits for mayAct to change and then reads
    // ctxEnded without waiting again.
    late->ctxEnded = ctx.Done();
    late->mayAct = tools::MayAct() ? 1 : 0;
    return ToolResult{"wrote", true};
  });
  EXPECT_FALSE(runExecutorWithin(bg, slowWriter, {}, 20ms).Success);
  for (int i = 0; i < 200 && late->mayAct < 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(late->mayAct, 0);
  EXPECT_TRUE(late->ctxEnded);

  const tools::Tool actingWriter = mcpTool("Update", [](const base::Context&, const tools::ArgTable&) {
    // Asking before the 20 ms are over counts as beginning to act, so the caller waits out the 200
    // ms sleep and gets the real result in place of the timeout text.
    const bool may = tools::MayAct();
    std::this_thread::sleep_for(200ms);
    return ToolResult{may ? "wrote" : "abandoned", true};
  });
  EXPECT_EQ(runExecutorWithin(bg, actingWriter, {}, 20ms), (ToolResult{"wrote", true}));
  // Without a caller's gate (no limit) a tool always may act.
  EXPECT_TRUE(tools::MayAct());
}

TEST_F(DispatchTest, TheExecutorWaitsOnTheCallersContextWithOrWithoutALimit) {
  const tools::Tool probe = mcpTool("Probe", [](const base::Context& ctx, const tools::ArgTable&) {
    // WaitFor gives true when the context ends before the time is up, so the success flag shows
    // that the cancel reached the executor.
    return ToolResult{"", ctx.WaitFor(20s)};
  });
  tools::SetMCPTools({probe});
  using Run = std::function<ToolResult(const base::Context&)>;
  // The 30 s limit exceeds the executor's own 20 s wait, so a quick return can come from the
  // cancel but not from the limit.
  const std::pair<const char*, Run> runs[] = {
      {"dispatched",
       [](const base::Context& ctx) { return executeTool(ctx, call("Probe", "{}"), AgentMode::Auto, nullptr); }},
      {"under a limit", [&probe](const base::Context& ctx) { return runExecutorWithin(ctx, probe, {}, 30s); }},
  };
  for (const auto& [name, run] : runs) {
    auto [ctx, cancel] = base::WithCancel(bg);
    std::thread canceller([cancel = cancel] {
      std::this_thread::sleep_for(50ms);
      cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run(ctx), (ToolResult{"", true})) << name;
    // A joinable std::thread that is destroyed ends the process, so the check above is an EXPECT,
    // which lets control reach this join.
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << name;
  }
}

TEST(ToolTimeoutTest, LimitsByName) {
  EXPECT_EQ(toolTimeout("Read"), std::chrono::seconds(60));
  EXPECT_EQ(toolTimeout("OCR"), std::chrono::seconds(120));
  EXPECT_EQ(toolTimeout("Bash"), std::nullopt);
  EXPECT_EQ(toolTimeout("mcp_tool"), std::nullopt);
}

TEST(BuildToolSpecsTest, SameListInEveryMode) {
  const auto specs = buildToolSpecs(AgentMode::Plan);
  // Modes differ in what dispatch refuses, not in what the model is offered. The count is exact,
  // so adding or dropping a listed tool means changing it here.
  EXPECT_EQ(specs.size(), 24u);
  EXPECT_EQ(tools::ToolSpecsJSON(specs), tools::ToolSpecsJSON(buildToolSpecs(AgentMode::Auto)));
}

// calls holds the ids an assistant message asks for, answers the id a tool result replies to; the
// sanitizer pairs messages by these two.
ChatMessage entry(std::string role, std::string content = "", std::vector<std::string> calls = {},
                  std::string answers = "") {
  ChatMessage m;
  m.Role = std::move(role);
  m.Content = std::move(content);
  for (auto& id : calls) {
    ToolCall c = call("Read", "{}");
    c.ID = id;
    m.ToolCalls.push_back(c);
  }
  m.ToolCallID = std::move(answers);
  return m;
}

TEST(SanitizeToolPairsTest, UnpairedCallsAndResultsAreDropped) {
  using H = std::vector<ChatMessage>;
  const H consistent = {entry("system", "s"), entry("user", "u"), entry("assistant", "", {"A", "B"}),
                        entry("tool", "a", {}, "A"), entry("tool", "b", {}, "B"), entry("assistant", "done")};
  EXPECT_EQ(sanitizeToolPairs(consistent), consistent);

  // B has no result, so it is taken out of the assistant's calls while A and its result stay.
  EXPECT_EQ(sanitizeToolPairs({entry("user", "u"), entry("assistant", "", {"A", "B"}), entry("tool", "a", {}, "A")}),
            (H{entry("user", "u"), entry("assistant", "", {"A"}), entry("tool", "a", {}, "A")}));
  // Content of blanks counts as empty, so the message goes once its single call has been dropped.
  EXPECT_EQ(sanitizeToolPairs({entry("user", "u"), entry("assistant", " \n", {"A"}), entry("user", "v")}),
            (H{entry("user", "u"), entry("user", "v")}));
  // Text keeps the message alive when its calls go.
  EXPECT_EQ(sanitizeToolPairs({entry("assistant", "text", {"A"})}), (H{entry("assistant", "text")}));
  // A result separated from its call by another message is dropped; the call,
  // being answered somewhere, stays.
  EXPECT_EQ(sanitizeToolPairs({entry("assistant", "", {"A"}), entry("user", "u"), entry("tool", "a", {}, "A")}),
            (H{entry("assistant", "", {"A"}), entry("user", "u")}));
  // Results without an id are dropped.
  EXPECT_EQ(sanitizeToolPairs({entry("user", "u"), entry("tool", "x")}), (H{entry("user", "u")}));
}

TEST(RewriteToolCallArgsTest, CopiesAreRepairedAndTheInputIsNot) {
  const std::vector<ToolCall> calls = {call("Read", ""), call("Write", R"({"path":"a","content":"x)")};
  const std::vector<ToolCall> out = rewriteToolCallArgsForHistory(calls);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].Function.Arguments, "{}");
  EXPECT_EQ(calls[0].Function.Arguments, "");
  EXPECT_NE(out[1].Function.Arguments, calls[1].Function.Arguments);
  // The id has to survive the repair, as the tool result refers to its call by it.
  EXPECT_EQ(out[1].ID, calls[1].ID);
}

}  // namespace
}  // namespace mivra::agent

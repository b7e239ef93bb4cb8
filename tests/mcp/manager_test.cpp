/*
 * Checks how a Manager turns MCP servers into published tools and keeps them usable: naming,
 * collisions, restart after a death, cancellation, removal and shutdown. A test connects a
 * scripted child process (FakeServer) or a small HTTP server (serveTools), then looks at the
 * outcome from two sides: the global tool table that callers use, and the manager's own Status. A
 * child's process id serves as its identity, so an unchanged id means it was not restarted. The
 * table is global, so the fixture empties it after each test.
 */
#include "mcp/manager.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "mcp/tool_schema.h"
#include "tests/mcp/fake_server.h"
#include "tests/mcp/wait.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_home.h"
#include "tools/registry.h"

namespace mivra::mcp {
namespace {

using nlohmann::json;
using testing::Eventually;
using testing::FakeServer;
using testing::ProcessGone;

// Keeps the table's order, which the tests compare as well as the names.
std::vector<std::string> publishedNames() {
  std::vector<std::string> out;
  for (const auto& t : tools::MCPTools()) out.push_back(t.Name);
  return out;
}

// Takes the way a caller of the tool table takes, through the published Executor. A name that is
// not in the table gives a failed result, so the test reports a mismatch and does not crash on a
// null tool.
tools::ToolResult callPublished(const std::string& name, const tools::ArgTable& args) {
  auto t = tools::findMCPTool(name);
  if (!t) return {"<not published>", false};
  return t->Executor(base::Context::Background(), args);
}

// The fake lists only echo and mixed; its other tools are called by name.
tools::ToolResult callUnlisted(Manager& m, const std::string& server, const std::string& tool, const json& args) {
  return toolResultOf(m.callToolWithRestart(base::Context::Background(), server, tool, args));
}

// Asks the server itself. The call goes through callToolWithRestart, so a dead server may be
// started again by the question and the new process's id comes back.
int serverPid(Manager& m, const std::string& server) {
  tools::ToolResult r = callUnlisted(m, server, "pid", json::object());
  return r.Success ? std::stoi(r.Output) : -1;
}

// An HTTP server listing tools of those names; onList runs at every listing.
void serveTools(mivra::testing::TestHttpServer& server, std::vector<std::string> names,
                std::function<void()> onList = [] {}) {
  // The names and the callback are copied into the handler, which runs long after this function
  // has returned.
  server.Respond("/mcp", [names, onList](const mivra::testing::RecordedRequest& req)
                             -> std::optional<mivra::testing::Answer> {
    const json msg = json::parse(req.body);
    if (!msg.contains("id")) return mivra::testing::Answer::Text("", 202);
    // An empty object answers a request that is not a listing, the handshake included; Connect
    // accepts that.
    json result = json::object();
    if (msg["method"] == "tools/list") {
      // Runs before the reply is built, so a callback that blocks holds back the answer to the
      // listing.
      onList();
      result["tools"] = json::array();
      for (const std::string& n : names) result["tools"].push_back({{"name", n}});
    }
    const json reply = {{"jsonrpc", "2.0"}, {"id", msg["id"]}, {"result", result}};
    mivra::testing::Answer a = mivra::testing::Answer::Text(reply.dump());
    a.content_type = "application/json";
    return a;
  });
}

class ManagerTest : public ::testing::Test {
 protected:
  void TearDown() override { tools::SetMCPTools({}); }
};

TEST_F(ManagerTest, PublishesEveryToolUnderTheServersName) {
  auto m = Manager::NewManager();
  ASSERT_TRUE(m->Connect(FakeServer("plain", "fs")).ok());
  EXPECT_EQ(publishedNames(), (std::vector<std::string>{"mcp__fs__echo", "mcp__fs__mixed"}));
  auto echo = tools::findMCPTool("mcp__fs__echo");
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->Description, "[MCP:fs] Echoes text");
  EXPECT_FALSE(echo->ReadOnly);
  EXPECT_EQ(echo->Parameters.Properties.at("text").Type, "string");
  EXPECT_EQ(echo->Parameters.Properties.at("text").Description, "what to say");
  EXPECT_EQ(echo->Parameters.Required, std::vector<std::string>{"text"});
  // The text goes to the child process and back, so this covers the whole path from the published
  // tool to the server.
  EXPECT_EQ(echo->Executor(base::Context::Background(), {{"text", "hello"}}), (tools::ToolResult{"hello", true}));
  EXPECT_EQ(m->Status(), (std::vector<ServerStatus>{{"fs", true, 2, "", ""}}));
}

TEST(ToolSchema, KeepsTypesDescriptionsItemsAndStringRequirements) {
  const json schema = json::parse(R"({
    "type": "object",
    "properties": {
      "mode": {"type": ["string", "null"], "enum": ["a", "b"], "description": "how"},
      "paths": {"type": "array", "items": {"type": "string"}},
      "opts": {"type": "object", "properties": {"deep": {"type": "boolean"}}},
      "odd": 5
    },
    "required": ["mode", 3, "paths"]
  })");
  // The list ["string", "null"] comes down to "string", and the enum is not carried over. The
  // property "odd", whose schema is the number 5, is kept as a string parameter, not dropped,
  // while the 3 among the required names is skipped.
  tools::ToolParam p = schemaToToolParam(schema);
  EXPECT_EQ(p.Type, "object");
  ASSERT_EQ(p.Properties.size(), 4u);
  EXPECT_EQ(p.Properties.at("mode").Type, "string");
  EXPECT_EQ(p.Properties.at("mode").Description, "how");
  EXPECT_TRUE(p.Properties.at("mode").Enum.empty());
  EXPECT_EQ(p.Properties.at("paths").Items, json::parse(R"({"type":"string"})"));
  EXPECT_EQ(p.Properties.at("opts").Type, "object");
  EXPECT_TRUE(p.Properties.at("opts").Items.is_null());
  EXPECT_EQ(p.Properties.at("odd").Type, "string");
  EXPECT_EQ(p.Required, (std::vector<std::string>{"mode", "paths"}));
  // No schema at all and a schema without properties both give an object with no parameters.
  for (const auto& none : {std::optional<json>(), std::optional<json>(json::parse(R"({"type":"object"})"))}) {
    tools::ToolParam empty = schemaToToolParam(none);
    EXPECT_EQ(empty.Type, "object");
    EXPECT_TRUE(empty.Properties.empty());
    EXPECT_TRUE(empty.Required.empty());
  }
}

TEST(ToolOutcome, WhatTheModelSeesOfACall) {
  EXPECT_EQ(toolResultOf({"T", std::nullopt}), (tools::ToolResult{"T", true}));
  // When the server sent text, it stays first and the error follows in brackets on a line of its
  // own. Without text, the error alone is shown behind a fixed prefix.
  EXPECT_EQ(toolResultOf({"T", base::Error("MCP 工具返回错误")}), (tools::ToolResult{"T\n(MCP 工具返回错误)", false}));
  EXPECT_EQ(toolResultOf({"", base::Error("x")}), (tools::ToolResult{"MCP 调用失败: x", false}));
  // The transport's word counts, through any wrapping; words alone never do.
  EXPECT_TRUE(looksLikeDeadConnection(base::WrapAs("MCP 连接中断", ErrConnectionLost())));
  // The lost connection sits two wrappings deep here and must still be found.
  EXPECT_TRUE(looksLikeDeadConnection(base::Wrap("MCP 握手失败", base::WrapAs("x", ErrConnectionLost()))));
  EXPECT_FALSE(looksLikeDeadConnection(base::Error("MCP 连接已关闭")));
  EXPECT_FALSE(looksLikeDeadConnection(base::Error("MCP 请求超时(tools/call)")));
  EXPECT_FALSE(looksLikeDeadConnection(std::nullopt));
}

// A server's own error that happens to speak of a closed or broken connection
// is its answer, not a dead connection: the call is not made twice.
TEST_F(ManagerTest, AServersErrorIsNeverTakenForADeadConnection) {
  auto m = Manager::NewManager();
  ASSERT_TRUE(m->Connect(FakeServer("plain", "fs")).ok());
  const int pid = serverPid(*m, "fs");
  // The texts say that a database connection is closed, that an upstream connection is broken off,
  // and that the connection was interrupted, please retry. Matching on words would take them for a
  // dead transport.
  for (const char* text : {"数据库连接已关闭", "上游连接已断开", "连接中断,请重试"}) {
    tools::ToolResult r = callUnlisted(*m, "fs", "refuse", {{"text", text}});
    EXPECT_FALSE(r.Success) << text;
    EXPECT_NE(r.Output.find(text), std::string::npos) << r.Output;
    // "重启" means restart and is part of the manager's own restart messages.
    EXPECT_EQ(r.Output.find("重启"), std::string::npos) << r.Output;
    EXPECT_EQ(serverPid(*m, "fs"), pid) << text;
  }
}

TEST_F(ManagerTest, AKilledServerIsRestartedOnceByTheNextCall) {
  auto m = Manager::NewManager();
  ASSERT_TRUE(m->Connect(FakeServer("plain", "fs")).ok());
  const int first = serverPid(*m, "fs");
  ::kill(first, SIGKILL);
  // Waiting until the process is gone makes sure that the next call meets a dead connection and
  // not a server still on its way out.
  ASSERT_TRUE(ProcessGone(first));
  // The caller sees a plain success: the failed attempt, the restart and the second attempt all
  // happen within this one call.
  EXPECT_EQ(callPublished("mcp__fs__echo", {{"text", "back"}}), (tools::ToolResult{"back", true}));
  EXPECT_NE(serverPid(*m, "fs"), first);
  EXPECT_EQ(m->Status(), (std::vector<ServerStatus>{{"fs", true, 2, "", ""}}));
}

TEST_F(ManagerTest, ARetryThatDiesAgainIsNotRestartedWithinTheCooldown) {
  auto m = Manager::NewManager();
  ASSERT_TRUE(m->Connect(FakeServer("plain", "fs")).ok());
  // The tool ends its own server. The first attempt kills the old process, the manager starts a
  // new one, and the retry kills that too, so the message reports a restart that worked and a
  // retry that failed.
  tools::ToolResult died = callUnlisted(*m, "fs", "die", json::object());
  EXPECT_FALSE(died.Success);
  EXPECT_EQ(died.Output.rfind("MCP 调用失败: 已自动重启 MCP server \"fs\",但重试调用仍失败: ", 0), 0u) << died.Output;
  // The server is dead again, but the restart just made still counts against the cooldown, so this
  // call gets no second one. Its message joins both errors: the lost connection and the refused
  // restart.
  tools::ToolResult cooling = callPublished("mcp__fs__echo", {{"text", "x"}});
  EXPECT_FALSE(cooling.Success);
  EXPECT_EQ(cooling.Output.rfind("MCP 调用失败: MCP 调用失败,自动重启也失败: MCP 连接", 0), 0u) << cooling.Output;
  // The text is matched only up to the remaining time, which differs from run to run.
  EXPECT_NE(cooling.Output.find(" / 重启错误: MCP \"fs\" 刚刚才重启过(冷却中,剩 "), std::string::npos) << cooling.Output;
}

TEST_F(ManagerTest, ATimedOutOrCancelledCallIsNotRestarted) {
  ManagerOptions opts;
  // A stall bound: every prompt answer comes well within it on a loaded machine.
  opts.client.stdio.request = std::chrono::seconds(5);
  auto m = Manager::NewManager(opts);
  ASSERT_TRUE(m->Connect(FakeServer("plain", "fs")).ok());
  const int pid = serverPid(*m, "fs");
  // The tool is asked to take 60 seconds against a limit of 5, so the limit ends the call. The
  // exact message shows that no restart was tried.
  EXPECT_EQ(callUnlisted(*m, "fs", "slow", {{"ms", 60000}}), (tools::ToolResult{"MCP 调用失败: MCP 请求超时(tools/call)", false}));

  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // A structured binding cannot be captured by its plain name before C++20, so the lambda takes a
  // copy under the same name.
  std::thread canceller([cancel = cancel] {
    // Gives the call time to be sent and to start waiting, so that the cancellation arrives in the
    // middle of the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel();
  });
  CallOutcome out = m->callToolWithRestart(ctx, "fs", "slow", {{"ms", 60000}});
  canceller.join();
  // The cancellation, not the limit or the answer, ended the wait.
  ASSERT_TRUE(out.err);
  EXPECT_TRUE(out.err->Is(base::ErrCanceled())) << out.err->Message();
  EXPECT_EQ(serverPid(*m, "fs"), pid);
}

TEST_F(ManagerTest, APublishedToolStopsWaitingWhenItsTurnIsCancelled) {
  auto m = Manager::NewManager();
  // The test needs a server that leaves echo unanswered but still answers pid, before and after
  // the cancelled call.
  ASSERT_TRUE(m->Connect(FakeServer("hang", "fs")).ok());
  const int pid = serverPid(*m, "fs");
  auto echo = tools::findMCPTool("mcp__fs__echo");
  ASSERT_TRUE(echo);
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  const tools::ToolResult r = echo->Executor(ctx, {{"text", "never"}});
  canceller.join();
  // Short of the 30-second request limit: the cancellation ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_FALSE(r.Success);
  // Neither restarted nor broken: the same server still answers.
  EXPECT_EQ(serverPid(*m, "fs"), pid);
}

TEST_F(ManagerTest, AFailedReconnectKeepsTheOldServerPublished) {
  auto m = Manager::NewManager();
  ASSERT_TRUE(m->Connect(FakeServer("plain", "fs")).ok());
  // The same name with a command that cannot start. The old process is not given up for it: the
  // status shows the failure, while the old tools stay in the table and still answer.
  EXPECT_FALSE(m->Connect({"fs", "/nonexistent/server", {}, {}, "", {}}).ok());
  EXPECT_FALSE(m->Connect({"b-broken", "/nonexistent/server", {}, {}, "", {}}).ok());
  const auto status = m->Status();
  ASSERT_EQ(status.size(), 2u);
  // Status is ordered by name, not by time of connecting: "b-broken" came second but stands first.
  EXPECT_EQ(status[0].Name, "b-broken");
  EXPECT_EQ(status[1].Name, "fs");
  EXPECT_FALSE(status[1].Connected);
  EXPECT_EQ(status[1].Err.rfind("启动 MCP server 失败: ", 0), 0u) << status[1].Err;
  EXPECT_EQ(callPublished("mcp__fs__echo", {{"text", "old"}}), (tools::ToolResult{"old", true}));
}

TEST_F(ManagerTest, OnlyToolNamesThatMakeValidFunctionNamesArePublished) {
  mivra::testing::TestHttpServer server;
  // "mcp__web__" and the tool: 64 characters at most.
  const std::string longest(54, 't');
  // Rejected are the space, the dot, the non-ASCII name, the empty name and the 55-letter one.
  // "mcp__web__" has 10 characters, so 54 letters make exactly 64 and 55 make 65.
  serveTools(server, {"ok_tool-2", "has space", "dot.name", "名字", "", longest, longest + "t"});
  auto m = Manager::NewManager();
  ASSERT_TRUE(m->Connect({"web", "", {}, {}, server.Url("/mcp"), {}}).ok());
  EXPECT_EQ(publishedNames(), (std::vector<std::string>{"mcp__web__ok_tool-2", "mcp__web__" + longest}));
}

// Two tools under one published name would make every model request fail:
// a name listed twice is published once, and across servers the one first
// by name keeps it; the other server's status says what was left out.
TEST_F(ManagerTest, EachPublishedNameOnceWithTheCollisionReported) {
  mivra::testing::TestHttpServer one, two;
  // The separator may also occur inside names: server "a" with tool "b__c" and server "a__b" with
  // tool "c" both come to mcp__a__b__c. The repeated "x" is the collision within one server.
  serveTools(one, {"b__c", "x", "x"});
  serveTools(two, {"c", "y"});
  auto m = Manager::NewManager();
  ASSERT_TRUE(m->Connect({"a", "", {}, {}, one.Url("/mcp"), {}}).ok());
  ASSERT_TRUE(m->Connect({"a__b", "", {}, {}, two.Url("/mcp"), {}}).ok());
  // Servers come in order of name, and the tools of each in the order it listed them.
  EXPECT_EQ(publishedNames(), (std::vector<std::string>{"mcp__a__b__c", "mcp__a__x", "mcp__a__b__y"}));
  const std::vector<ServerStatus> status = m->Status();
  ASSERT_EQ(status.size(), 2u);
  // A name repeated within one server is noted alone; one lost to another server also names the
  // server that published it. Neither makes the server count as disconnected.
  EXPECT_EQ(status[0].Note, "重名工具未发布: mcp__a__x");
  EXPECT_EQ(status[1].Note, "重名工具未发布: mcp__a__b__c(已由 a 发布)");
  EXPECT_TRUE(status[1].Connected);
}

TEST_F(ManagerTest, DisconnectForgetsTheServerAndStopsItsChild) {
  auto m = Manager::NewManager();
  ASSERT_TRUE(m->Connect(FakeServer("plain", "a")).ok());
  ASSERT_TRUE(m->Connect(FakeServer("plain", "b")).ok());
  const int a = serverPid(*m, "a");
  // Returns without waiting for the work to end, which is why the checks below poll for the
  // child's end and for the table to shrink from four names to two.
  m->DisconnectInBackground("a");
  EXPECT_TRUE(ProcessGone(a));
  EXPECT_TRUE(Eventually([] { return publishedNames().size() == 2; }));
  EXPECT_EQ(publishedNames(), (std::vector<std::string>{"mcp__b__echo", "mcp__b__mixed"}));
  EXPECT_EQ(m->Status().size(), 1u);
  // Forgotten means no configuration to restart from.
  EXPECT_EQ(m->Restart("a").error().Message(), "无 \"a\" 的 MCP 配置,无法重启(可能从未连接过或已被 mcp-delete)");
}

// A server that stops answering holds up no other server's removal: the tools
// it listed on connecting are published again without asking it.
TEST_F(ManagerTest, RemovingAServerAsksNoOtherServer) {
  mivra::testing::TestHttpServer server;
  auto gate = std::make_shared<mivra::testing::Gate>();
  std::atomic<int> lists{0};
  serveTools(server, {"echo"}, [&] {
    // The first listing, made on connecting, passes. A second one would block for up to 60
    // seconds, longer than the 30 the test waits, so a removal that asks this server again is
    // caught.
    if (++lists >= 2) gate->Wait(std::chrono::seconds(60));
  });
  auto m = Manager::NewManager();
  ASSERT_TRUE(m->Connect({"slow", "", {}, {}, server.Url("/mcp"), {}}).ok());
  ASSERT_TRUE(m->Connect(FakeServer("plain", "a")).ok());
  ASSERT_EQ(publishedNames().size(), 3u);
  // Runs on another thread so that the test can give up waiting and still open the gate.
  auto removal = std::async(std::launch::async, [&] {
    m->Disconnect("a");
    m->refreshTools();
  });
  const bool done = removal.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Opened before get(), which would otherwise sit out the rest of the gate's time if the removal
  // were stuck behind it.
  gate->Open();
  removal.get();
  EXPECT_TRUE(done) << "the removal waited for another server's answer";
  // The one listing is the one made on connecting.
  EXPECT_EQ(lists, 1);
  EXPECT_EQ(publishedNames(), std::vector<std::string>{"mcp__slow__echo"});
}

TEST_F(ManagerTest, ConnectAllRunsInTheBackgroundAndShutdownStopsEveryChild) {
  mivra::testing::TempHome home;
  std::filesystem::create_directories(home.Path() / ".mivra");
  const std::string log = (home.Path() / "requests.log").string();
  // The stream is a temporary, closed at the end of this statement, so the file is complete on
  // disk before ConnectAll reads it.
  std::ofstream(home.Path() / ".mivra" / "mcp.json")
      << json{{"servers", json::array({{{"name", "one"},
                                        {"command", MIVRA_MCP_FAKE_SERVER},
                                        {"args", {"plain"}},
                                        {"env", {{"MCP_FAKE_LOG", log}}}},
                                       {{"name", "two"}, {"command", "/nonexistent/server"}}})}}
             .dump();
  auto m = Manager::NewManager();
  m->ConnectAll();
  ASSERT_TRUE(Eventually([&] { return publishedNames().size() == 2; }));
  const auto status = m->Status();
  ASSERT_EQ(status.size(), 2u);
  EXPECT_TRUE(status[0].Connected);
  EXPECT_FALSE(status[1].Connected);
  std::ifstream requests(log);
  int lists = 0;
  // The child logs its requests, and each line naming tools/list adds one. One listing has to
  // serve both the connection and the publishing.
  for (std::string line; std::getline(requests, line);) lists += line.find("\"tools/list\"") != std::string::npos;
  EXPECT_EQ(lists, 1);
  const int pid = serverPid(*m, "one");
  // Shutdown both ends the child and empties the table, so no published tool is left pointing at a
  // stopped server.
  m->Shutdown();
  EXPECT_TRUE(ProcessGone(pid));
  EXPECT_TRUE(publishedNames().empty());
}

}  // namespace
}  // namespace mivra::mcp

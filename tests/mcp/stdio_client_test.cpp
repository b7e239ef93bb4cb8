/*
 * Drives a stdio MCP client against fake server processes picked by a mode name, and checks the
 * bytes sent, the error texts and whether the process is gone. A failure test connects, takes the
 * pid while the transport is still usable, provokes one failure through CallTool or ListTools, and
 * then polls with ProcessGone. Each test opens its own connection, so a broken one cannot affect
 * the next test. Error texts are compared literally, in full or by prefix, so rewording a message
 * in the client breaks tests here.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/files.h"
#include "mcp/client.h"
#include "mcp/manager.h"
#include "tests/mcp/fake_server.h"
#include "tests/mcp/wait.h"
#include "tests/support/scoped_env.h"
#include "tools/registry.h"

namespace mivra::mcp {
namespace {

using nlohmann::json;
using testing::FakeServer;
using testing::ProcessGone;

// A failed connect is recorded as a non-fatal failure and gives null, because ASSERT_* cannot be
// used in a function that returns a value. Callers must therefore check the pointer before using
// it.
std::unique_ptr<Client> connect(const ServerConfig& cfg, ClientOptions opts = {}) {
  auto c = Client::Connect(cfg, opts);
  EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().Message());
  return c.ok() ? std::move(*c) : nullptr;
}

// The placeholder lets a call that unexpectedly succeeded show up as a readable mismatch instead
// of a dereference of an empty err.
std::string errText(const CallOutcome& o) { return o.err ? o.err->Message() : "<no error>"; }

// The cast to a reference throws std::bad_cast if the client runs over another transport. Tests
// take the pid before they break the connection.
int pidOf(Client& c) { return dynamic_cast<StdioTransport&>(*c.transport()).Pid(); }

TEST(StdioClient, SendsTheExactMessagesAndReadsTheResults) {
  auto dir = base::TempDir::Create();
  ASSERT_TRUE(dir.ok());
  ServerConfig cfg = FakeServer("plain");
  cfg.Env["MCP_FAKE_LOG"] = dir->Sub("log");
  auto c = connect(cfg);
  ASSERT_TRUE(c);

  auto tools = c->ListTools();
  ASSERT_TRUE(tools.ok()) << tools.error().Message();
  ASSERT_EQ(tools->size(), 2u);
  EXPECT_EQ(tools->at(0).name, "echo");
  EXPECT_EQ(tools->at(0).description, "Echoes text");
  EXPECT_EQ(tools->at(0).inputSchema->at("required"), json::array({"text"}));
  // A tool listed without a schema must give an empty optional, not an empty object.
  EXPECT_FALSE(tools->at(1).inputSchema.has_value());

  CallOutcome echo = c->CallTool("echo", {{"text", "a<b>&c"}});
  EXPECT_EQ(echo.text, "a<b>&c");
  EXPECT_FALSE(echo.err);
  // Items without text add nothing; the content type is not looked at.
  CallOutcome mixed = c->CallTool("mixed", nullptr);
  EXPECT_EQ(mixed.text, "first\nsecond");
  CallOutcome fail = c->CallTool("fail", json::object());
  // When the tool itself fails, its text is kept and err is set as well; callers can read both.
  EXPECT_EQ(fail.text, "boom");
  EXPECT_EQ(errText(fail), "MCP 工具返回错误");

  auto log = base::ReadFile(dir->Sub("log"));
  ASSERT_TRUE(log.ok());
  std::istringstream lines(*log);
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l);) got.push_back(l);
  const std::vector<std::string> want = {
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"mivra","version":"1"},"protocolVersion":"2024-11-05"}})",
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
      R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{}})",
      R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"arguments":{"text":"a\u003cb\u003e\u0026c"},"name":"echo"}})",
      R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"arguments":{},"name":"mixed"}})",
      R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"arguments":{},"name":"fail"}})",
  };
  EXPECT_EQ(got, want);
}

TEST(StdioClient, ConfiguredVariablesAreSetOverTheInheritedEnvironment) {
  // Both variables must be set before connect(), since a child process gets its environment when
  // it starts.
  mivra::testing::ScopedEnv inherited("MCP_TEST_INHERITED", "outer");
  mivra::testing::ScopedEnv replaced("MCP_TEST_REPLACED", "outer");
  ServerConfig cfg = FakeServer("plain");
  cfg.Env["MCP_TEST_REPLACED"] = "inner";
  auto c = connect(cfg);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->CallTool("env", {{"name", "MCP_TEST_INHERITED"}}).text, "outer");
  EXPECT_EQ(c->CallTool("env", {{"name", "MCP_TEST_REPLACED"}}).text, "inner");
}

TEST(StdioClient, LogLinesNotificationsAndStrayRepliesOnStdoutAreSkipped) {
  auto c = connect(FakeServer("noisy"));
  ASSERT_TRUE(c);
  // The list and the call after it must each pick their own reply out of the extra output.
  ASSERT_TRUE(c->ListTools().ok());
  EXPECT_EQ(c->CallTool("echo", {{"text", "still here"}}).text, "still here");
}

TEST(StdioClient, ALateReplyIsDroppedAndTheConnectionStaysUsable) {
  ClientOptions opts;
  // The limit bounds a stall: every prompt answer, the handshake's included,
  // comes well within it even on a loaded machine.
  opts.stdio.request = std::chrono::seconds(5);
  auto c = connect(FakeServer("plain"), opts);
  ASSERT_TRUE(c);
  // The answer is due after 7000 ms but the limit is 5 s, so the call gives up about 2 s before
  // the reply is written.
  CallOutcome slow = c->CallTool("slow", {{"ms", 7000}, {"text", "late"}});
  EXPECT_EQ(errText(slow), "MCP 请求超时(tools/call)");
  EXPECT_EQ(c->CallTool("echo", {{"text", "next"}}).text, "next");
  // About 2000 ms of the 7000 remain after the timeout, so 2500 leaves half a second to spare. The
  // next call then has to get its own text and not "late".
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // the late reply has arrived
  EXPECT_EQ(c->CallTool("echo", {{"text", "after"}}).text, "after");
}

TEST(StdioClient, AServerThatStopsReadingIsCutOffAfterTheWriteLimit) {
  // A caller that gives up early returns at once; the limit still holds.
  for (const bool cancelled : {false, true}) {
    ClientOptions opts;
    opts.stdio.write = std::chrono::seconds(3);
    auto c = connect(FakeServer("deaf"), opts);
    ASSERT_TRUE(c);
    const int pid = pidOf(*c);
    auto [ctx, cancel] = base::WithCancel(base::Context::Background());
    // The thread runs in both passes, so the join below needs no condition. The 100 ms let the
    // call get into its write first. The capture copies cancel by name because a structured
    // binding cannot be captured portably in C++17.
    std::thread canceller([cancel = cancel, cancelled] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (cancelled) cancel();
    });
    // Larger than a pipe's buffer: the write cannot finish while nobody reads.
    CallOutcome big = c->CallTool("echo", {{"text", std::string(1 << 20, 'x')}}, ctx);
    // The join must come before the ASSERT: a failing ASSERT returns, and destroying a thread that
    // is still joinable terminates the process.
    canceller.join();
    ASSERT_TRUE(big.err);
    if (cancelled) {
      // The cancellation, not the limit, ended the wait.
      EXPECT_TRUE(big.err->Is(base::ErrCanceled())) << errText(big);
    } else {
      // The 3s in the text is the write limit set above; change both together.
      EXPECT_EQ(errText(big), "MCP 写入 stdin 超时(3s),server 死锁,连接已断开");
      EXPECT_TRUE(big.err->Is(ErrConnectionLost()));
    }
    // In the cancelled pass the call returned after about 100 ms, while the server is only stopped
    // at the 3 s limit. ProcessGone polls for about ten seconds, which covers the difference.
    EXPECT_TRUE(ProcessGone(pid)) << cancelled;
    CallOutcome after = c->CallTool("echo", {{"text", "x"}});
    EXPECT_EQ(errText(after), "MCP 连接已关闭");
    EXPECT_TRUE(after.err && after.err->Is(ErrConnectionLost()));
  }
}

TEST(StdioClient, AServerThatExitsEndsEveryWaitingRequest) {
  auto c = connect(FakeServer("plain"));
  ASSERT_TRUE(c);
  const int pid = pidOf(*c);
  CallOutcome waiting;
  // The thread writes waiting through a reference, so it may be read only after the join.
  std::thread waiter([&] { waiting = c->CallTool("slow", {{"ms", 20000}, {"text", "never"}}); });
  // Gives the slow request time to be sent, so that it is really pending when the server exits.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto started = std::chrono::steady_clock::now();
  CallOutcome died = c->CallTool("die", json::object());
  waiter.join();
  // The slow answer would take 20 s; ending within 5 s shows that the exit released the waiter.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  for (const CallOutcome* o : {&died, &waiting}) {
    // Either text is accepted for a request caught by the exit, but both must count as
    // ErrConnectionLost. Once the process is gone, only the "closed" text is right.
    EXPECT_TRUE(errText(*o) == "MCP 连接中断" || errText(*o) == "MCP 连接已关闭") << errText(*o);
    EXPECT_TRUE(o->err && o->err->Is(ErrConnectionLost())) << errText(*o);
  }
  EXPECT_TRUE(ProcessGone(pid));
  EXPECT_EQ(errText(c->CallTool("echo", json::object())), "MCP 连接已关闭");
}

TEST(StdioClient, AServerThatClosedItsStdinCountsAsGone) {
  auto c = connect(FakeServer("shut"));
  ASSERT_TRUE(c);
  const int pid = pidOf(*c);
  const std::string stdin_link = "/proc/" + std::to_string(pid) + "/fd/0";
  // The link vanishes when the server closes its stdin. Without this wait the write could still
  // land in the pipe's buffer and succeed.
  ASSERT_TRUE(testing::Eventually([&] { return !std::filesystem::exists(stdin_link); }));
  // The write fails at once; the text must tell the manager to restart.
  CallOutcome broken = c->CallTool("echo", {{"text", "x"}});
  // rfind with position 0 tests for a prefix; the reason after the colon is left open.
  EXPECT_EQ(errText(broken).rfind("MCP 连接已关闭: ", 0), 0u) << errText(broken);
  EXPECT_TRUE(ProcessGone(pid));
}

TEST(StdioClient, AnEndlessLineOnStdoutIsCutOffAtTheLineLimit) {
  auto c = connect(FakeServer("plain"));
  ASSERT_TRUE(c);
  const int pid = pidOf(*c);
  CallOutcome flood = c->CallTool("flood", json::object());
  EXPECT_TRUE(errText(flood) == "MCP 连接中断" || errText(flood) == "MCP 连接已关闭") << errText(flood);
  EXPECT_TRUE(ProcessGone(pid));
}

// A reply nested 100000 deep used to crash the process when it was copied:
// it is refused at once with the reason, the server is stopped, and the
// manager reports it without publishing anything.
TEST(StdioClient, AReplyNestedPastTheLimitEndsTheConnectionWithTheReason) {
  auto c = connect(FakeServer("deep"));
  ASSERT_TRUE(c);
  const int pid = pidOf(*c);
  auto tools = c->ListTools();
  ASSERT_FALSE(tools.ok());
  EXPECT_EQ(tools.error().Message(),
            "MCP server 的消息被拒绝: invalid JSON: nested deeper than 512 levels at offset 2612");
  EXPECT_TRUE(ProcessGone(pid));

  auto m = Manager::NewManager();
  EXPECT_FALSE(m->Connect(FakeServer("deep", "deep")).ok());
  // A failed connect still leaves one status entry, which carries the failed step followed by the
  // client's own text.
  const std::vector<ServerStatus> status = m->Status();
  ASSERT_EQ(status.size(), 1u);
  EXPECT_FALSE(status[0].Connected);
  EXPECT_EQ(status[0].Err.rfind("tools/list 失败: MCP server 的消息被拒绝: invalid JSON: nested deeper", 0), 0u)
      << status[0].Err;
  EXPECT_TRUE(tools::MCPTools().empty());
  m->Shutdown();
}

TEST(StdioClient, StartAndHandshakeFailuresSayWhichStepFailed) {
  auto missing = Client::Connect({"x", "/nonexistent/mcp-server", {}, {}, "", {}});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Message().rfind("启动 MCP server 失败: ", 0), 0u) << missing.error().Message();
  // The command "true" starts and exits without answering, so starting succeeds and the handshake
  // is the step that fails.
  auto quits = Client::Connect({"x", "true", {}, {}, "", {}});
  ASSERT_FALSE(quits.ok());
  EXPECT_EQ(quits.error().Message().rfind("MCP 握手失败: ", 0), 0u) << quits.error().Message();
}

}  // namespace
}  // namespace mivra::mcp

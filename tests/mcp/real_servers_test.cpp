// The client and manager against the published reference servers, run with
// the machine's Node.js from the pinned packages under third_party.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "mcp/manager.h"
#include "tests/mcp/wait.h"
#include "tests/support/leftovers.h"
#include "tools/registry.h"

namespace mivra::mcp {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using testing::ProcessGone;

// The node binary and a package's entry script, or a reason to skip.
struct NodeServer {
  std::string node;
  std::string script;
  // Empty when both were found; otherwise the text the test is skipped with.
  std::string missing;
};

NodeServer findServer(const std::string& package) {
  NodeServer s;
  auto node = base::LookPath("node");
  if (!node.ok()) {
    s.missing = "node is not installed";
    return s;
  }
  s.node = *node;
  // The full path is also the mark by which childrenRunning later recognises the server's process.
  s.script = std::string(MIVRA_NODE_MODULES) + "/@modelcontextprotocol/" + package + "/dist/index.js";
  if (!fs::exists(s.script)) s.missing = s.script + " is not installed";
  return s;
}

// Our own children whose command line names the script.
std::vector<int> childrenRunning(const std::string& script) {
  std::vector<int> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // In /proc the directories named only by digits are the processes; the rest is other kernel
    // information.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string pid, comm, state;
    // Stays 0 if the process ended before its stat file could be read, so it is passed over like a
    // stranger's child.
    int ppid = 0;
    stat >> pid >> comm >> state >> ppid;
    // The fourth field of stat is the parent's id. Comparing it keeps out servers of the same
    // script that another program started.
    if (ppid != ::getpid()) continue;
    const std::string cmdline = mivra::testing::ReadProcFile((entry.path() / "cmdline").string());
    if (cmdline.find(script) != std::string::npos) out.push_back(std::stoi(name));
  }
  return out;
}

tools::ToolResult call(const std::string& name, const tools::ArgTable& args) {
  auto t = tools::findMCPTool(name);
  if (!t) return {"<not published: " + name + ">", false};
  return t->Executor(base::Context::Background(), args);
}

bool published(const std::string& name) { return tools::findMCPTool(name) != nullptr; }

// Kills the server behind the manager's back; the next call must restart it.
void killAndExpectRestart(const NodeServer& s, const std::string& tool, const tools::ArgTable& args,
                          const std::string& want) {
  // Exactly one child must match, or the kill below could hit a process other than the one the
  // manager is using.
  const auto before = childrenRunning(s.script);
  ASSERT_EQ(before.size(), 1u);
  ::kill(before[0], SIGKILL);
  // Without this wait the next call could still reach the old process, and nothing would have to
  // be restarted.
  ASSERT_TRUE(ProcessGone(before[0]));
  EXPECT_EQ(call(tool, args), (tools::ToolResult{want, true}));
  // The count must be one again: the restart replaced the server and did not leave a second one
  // running.
  const auto after = childrenRunning(s.script);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0], before[0]);
}

class RealServers : public ::testing::Test {
 protected:
  void TearDown() override { tools::SetMCPTools({}); }
};

TEST_F(RealServers, EverythingOverStdio) {
  const NodeServer s = findServer("server-everything");
  if (!s.missing.empty()) GTEST_SKIP() << s.missing;
  auto m = Manager::NewManager();
  // A failed connection is kept in the status with its error, which is what the message prints.
  ASSERT_TRUE(m->Connect({"everything", s.node, {s.script, "stdio"}, {}, "", {}}).ok()) << m->Status().at(0).Err;
  ASSERT_TRUE(published("mcp__everything__echo"));
  ASSERT_TRUE(published("mcp__everything__get-sum"));
  EXPECT_EQ(tools::findMCPTool("mcp__everything__echo")->Parameters.Required, std::vector<std::string>{"message"});
  // The characters that the client escapes in JSON must come back unchanged.
  EXPECT_EQ(call("mcp__everything__echo", {{"message", "a<b>&c"}}), (tools::ToolResult{"Echo: a<b>&c", true}));
  EXPECT_EQ(call("mcp__everything__get-sum", {{"a", 2}, {"b", 3}}).Output, "The sum of 2 and 3 is 5.");

  // The required "message" is left out. The server's own explanation comes first, and the newline
  // before the bracket shows that it was kept.
  tools::ToolResult bad = call("mcp__everything__echo", {});
  EXPECT_FALSE(bad.Success);
  EXPECT_NE(bad.Output.find("\n(MCP 工具返回错误)"), std::string::npos) << bad.Output;

  killAndExpectRestart(s, "mcp__everything__echo", {{"message", "again"}}, "Echo: again");
  m->Shutdown();
  // Checked without any waiting, so Shutdown has to have ended the child by the time it returns.
  EXPECT_TRUE(childrenRunning(s.script).empty());
}

TEST_F(RealServers, FilesystemOverStdio) {
  const NodeServer s = findServer("server-filesystem");
  if (!s.missing.empty()) GTEST_SKIP() << s.missing;
  auto dir = base::TempDir::Create();
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(base::WriteFile(dir->Sub("note.txt"), "hello from the file\n", 0644).ok());
  // With symbolic links resolved, the root given to the server and the paths asked for below agree
  // even where the temporary directory is reached through a link.
  const std::string root = fs::canonical(dir->path());
  auto m = Manager::NewManager();
  ASSERT_TRUE(m->Connect({"fs", s.node, {s.script, root}, {}, "", {}}).ok()) << m->Status().at(0).Err;
  ASSERT_TRUE(published("mcp__fs__read_text_file"));
  // Only this server is connected, so the size of the whole table must equal its tool count: no
  // listed tool was left out.
  EXPECT_EQ(m->Status().at(0).ToolCount, static_cast<int>(tools::MCPTools().size()));

  const std::string note = root + "/note.txt";
  EXPECT_EQ(call("mcp__fs__read_text_file", {{"path", note}}), (tools::ToolResult{"hello from the file\n", true}));
  // This path lies outside the root, so the server refuses it. The refusal is an answer and
  // reaches the caller with the server's wording.
  tools::ToolResult denied = call("mcp__fs__read_text_file", {{"path", "/etc/hostname"}});
  EXPECT_FALSE(denied.Success);
  EXPECT_NE(denied.Output.find("Access denied"), std::string::npos) << denied.Output;
  EXPECT_NE(denied.Output.find("(MCP 工具返回错误)"), std::string::npos) << denied.Output;

  killAndExpectRestart(s, "mcp__fs__read_text_file", {{"path", note}}, "hello from the file\n");
}

// A free loopback port for the HTTP server to listen on.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, which asks the kernel to pick a free one; getsockname then tells which. The
  // socket is closed again before returning, so that the server can bind the port itself. A result
  // of 0 means failure.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return 0;
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool accepting(int port) {
  // Up to 300 attempts with 100 ms between them, so about 30 seconds for Node.js to start
  // listening. Each attempt takes a new socket, since one whose connect failed cannot portably be
  // used again.
  for (int i = 0; i < 300; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// A failed ASSERT returns from the test at once, so the server is stopped in a destructor that
// runs on every way out. The kill comes before Wait, which would otherwise wait for a server that
// does not end by itself.
struct KillOnExit {
  base::Process proc;
  ~KillOnExit() {
    (void)proc.KillTree();
    proc.Wait();
  }
};

TEST_F(RealServers, EverythingOverStreamableHttp) {
  const NodeServer s = findServer("server-everything");
  if (!s.missing.empty()) GTEST_SKIP() << s.missing;
  const int port = freePort();
  ASSERT_NE(port, 0);
  base::SpawnOptions opts;
  opts.argv = {s.node, s.script, "streamableHttp"};
  opts.env_set = {"PORT=" + std::to_string(port)};
  auto proc = base::Spawn(opts);
  ASSERT_TRUE(proc.ok()) << proc.error().Message();
  // Declared before the manager and so destroyed after it: the client side goes first, while the
  // server is still running.
  KillOnExit guard{*proc};
  ASSERT_TRUE(accepting(port));

  auto m = Manager::NewManager();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/mcp";
  ASSERT_TRUE(m->Connect({"web", "", {}, {}, url, {}}).ok()) << m->Status().at(0).Err;
  ASSERT_TRUE(published("mcp__web__get-sum"));
  EXPECT_EQ(call("mcp__web__echo", {{"message", "over http"}}), (tools::ToolResult{"Echo: over http", true}));
  EXPECT_EQ(call("mcp__web__get-sum", {{"a", 40}, {"b", 2}}).Output, "The sum of 40 and 2 is 42.");
  // A number where the tool wants a string, so the call fails in the server's own check of the
  // arguments.
  tools::ToolResult bad = call("mcp__web__echo", {{"message", 7}});
  EXPECT_FALSE(bad.Success);
  EXPECT_NE(bad.Output.find("(MCP 工具返回错误)"), std::string::npos) << bad.Output;
}

}  // namespace
}  // namespace mivra::mcp

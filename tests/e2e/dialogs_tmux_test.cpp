// The session's dialogs in the real program inside tmux, with an empty HOME
// and the scripted model endpoint: first-start setup, adding an MCP server,
// switching conversations and moving the web panel.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/support/http_server.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/model_requests.h"
#include "tests/support/run_mivra.h"
#include "tests/support/session_endpoint.h"
#include "tests/support/temp_home.h"
#include "tests/support/tmux.h"

namespace mivra::testing {
namespace {

namespace fs = std::filesystem;

class DialogsInTmux : public TempHomeTest {
 protected:
  void SetUp() override {
    server_.Respond("/v1/chat/completions",
                    [](const RecordedRequest& req) -> std::optional<Answer> { return SessionEndpointAnswer(req); });
    workspace_ = home_.Path() / "ws";
    fs::create_directories(workspace_);
  }
  // Points both slots at the local endpoint. It has to run before Start, since a program started
  // without this file opens the setup dialog instead of the welcome screen. The stream is flushed
  // and closed when the function returns.
  void writeModelYaml() {
    fs::create_directories(home_.Path() / ".mivra");
    std::ofstream yaml(home_.Path() / ".mivra" / "model.yaml");
    const std::string url = server_.Url("/v1");
    yaml << "flash:\n  base_url: " << url << "\n  model: fake-flash\n  api_key: sk-test\n"
         << "pro:\n  base_url: " << url << "\n  model: fake-pro\n  api_key: sk-test\n";
  }
  void Start() {
    // The binary and the home directory reach sh as $0 and $1, so their paths need no quoting
    // inside the script. HOME is changed for the program only. After it exits, the echoed status
    // and the long sleep keep the pane open, so a failed wait can still show what happened.
    tmux_.Run({"new-session", "-d", "-s", "mivra", "-x", "120", "-y", "40", "-c", workspace_.string(), "sh", "-c",
               "HOME=\"$1\" TERM=xterm-256color \"$0\"; echo \"mivra exited: $?\"; exec sleep 600", MivraBinary(),
               home_.Path().string()});
  }
  void Send(const std::string& line) {
    tmux_.Type(line);
    tmux_.Keys({"Enter"});
  }
  // The chat-completions requests only (the probes may ask other paths).
  std::vector<RecordedRequest> chatRequests() {
    std::vector<RecordedRequest> out;
    for (auto& r : server_.Requests()) {
      // Requests whose body has no "tools" are dropped, so back() on the result is the latest
      // request that offered tools.
      if (r.path == "/v1/chat/completions" && r.body.find("\"tools\"") != std::string::npos) out.push_back(r);
    }
    return out;
  }

  TestHttpServer server_;
  fs::path workspace_;
  // Declared last and therefore destroyed first, while the server is still there.
  Tmux tmux_{"mivra"};
};

TEST_F(DialogsInTmux, FirstStartSetupWritesTheConfigurationAndTheFirstTurnRuns) {
  Start();
  ASSERT_TRUE(tmux_.WaitForText("配置 API Key")) << tmux_.Last();
  // With no key stored yet, Escape does not dismiss the dialog but brings up the demand for one.
  tmux_.Keys({"Escape"});
  ASSERT_TRUE(tmux_.WaitForText("需先填入 API key")) << tmux_.Last();
  tmux_.Keys({"Up"});  // the last entry: a custom endpoint
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("Flash")) << tmux_.Last();
  // The fields are filled in the order address, model, key, with Tab moving on after each. Only
  // the Flash slot is typed in, and that is enough for the first turn below.
  for (const std::string& v : {server_.Url("/v1"), std::string("fake-flash"), std::string("sk-typed-secret")}) {
    tmux_.Type(v);
    tmux_.Keys({"Tab"});
  }
  // The bullets show that the key field has been drawn, so the check that the key is not on the
  // screen cannot pass merely because it ran too early.
  ASSERT_TRUE(tmux_.WaitForText("•••••")) << tmux_.Last();
  EXPECT_EQ(tmux_.Last().find("sk-typed-secret"), std::string::npos) << tmux_.Last();
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("已保存配置到")) << tmux_.Last();
  EXPECT_EQ(tmux_.Last().find("sk-typed-secret"), std::string::npos) << tmux_.Last();

  const fs::path yaml = home_.Path() / ".mivra" / "model.yaml";
  struct stat st {};
  ASSERT_EQ(::stat(yaml.c_str(), &st), 0);
  // The key is stored in plain text, as the search below confirms, so the file must be readable
  // and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(yaml);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("sk-typed-secret"), std::string::npos);

  Send("hello after setup");
  ASSERT_TRUE(tmux_.WaitForText("Echo: hello after setup")) << tmux_.Last();
  const auto chats = chatRequests();
  ASSERT_FALSE(chats.empty());
  EXPECT_NE(LastMessageOf(chats.back()).find("hello after setup"), std::string::npos);
  // The header ties the typed key to the request: the turn uses the new configuration without a
  // restart.
  EXPECT_EQ(chats.back().Header("Authorization").value_or(""), "Bearer sk-typed-secret");
}

TEST_F(DialogsInTmux, AnAddedStdioServerOffersItsToolsInTheNextRequest) {
  const std::string script = std::string(MIVRA_NODE_MODULES) + "/@modelcontextprotocol/server-everything/dist/index.js";
  if (!fs::exists(script)) GTEST_SKIP() << script << " is not installed";
  writeModelYaml();
  Start();
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  Send("/mcp-add");
  ASSERT_TRUE(tmux_.WaitForText("添加 MCP Server")) << tmux_.Last();
  // The first word names the server and the rest is its command line. The name returns as the
  // middle part of the tool name mcp__ev__echo.
  Send("ev node " + script + " stdio");
  ASSERT_TRUE(tmux_.WaitForText("后台连接中")) << tmux_.Last();
  // The connection runs in the background; the report says when it is up.
  bool connected = false;
  // Asks at most 60 times, half a second apart, so a connection gets at least 30 seconds before
  // the test gives up.
  for (int i = 0; i < 60 && !connected; ++i) {
    Send("/mcp-list");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    connected = tmux_.Screen().find("✓ 已连接") != std::string::npos;
  }
  ASSERT_TRUE(connected) << tmux_.Screen();
  Send("use the tools");
  ASSERT_TRUE(tmux_.WaitForText("Echo: use the tools")) << tmux_.Last();
  const auto chats = chatRequests();
  ASSERT_FALSE(chats.empty());
  // Looks for the tool's name in the request body; the model never has to call it.
  EXPECT_NE(chats.back().body.find("mcp__ev__echo"), std::string::npos);
}

TEST_F(DialogsInTmux, SessionsSwitchesBetweenConversations) {
  writeModelYaml();
  Start();
  ASSERT_TRUE(tmux_.WaitForText("欢迎使用")) << tmux_.Last();
  Send("alpha question");
  ASSERT_TRUE(tmux_.WaitForText("Echo: alpha question")) << tmux_.Last();
  Send("/new");
  ASSERT_TRUE(tmux_.WaitForText("已开启全新对话")) << tmux_.Last();
  EXPECT_EQ(tmux_.Last().find("Echo: alpha question"), std::string::npos) << tmux_.Last();
  Send("beta question");
  ASSERT_TRUE(tmux_.WaitForText("Echo: beta question")) << tmux_.Last();
  Send("/sessions");
  ASSERT_TRUE(tmux_.WaitForText("历史对话")) << tmux_.Last();
  // The list opens on the current conversation, so one step down reaches the older alpha.
  tmux_.Keys({"Down"});
  tmux_.Keys({"Enter"});
  ASSERT_TRUE(tmux_.WaitForText("已切换到对话:alpha question")) << tmux_.Last();
  // Switching must redraw the pane: the old exchange is back and the one just left is gone.
  EXPECT_NE(tmux_.Last().find("Echo: alpha question"), std::string::npos) << tmux_.Last();
  EXPECT_EQ(tmux_.Last().find("Echo: beta question"), std::string::npos) << tmux_.Last();
}

TEST_F(DialogsInTmux, WebConfigMovesThePanelToTheNewPort) {
  writeModelYaml();
  Start();
  // The panel's own address (the status panel shows the model endpoint's too),
  // once its line has reached the pane.
  const std::regex panelAddress("127\\.0\\.0\\.1:([0-9]+)/\\?t=");
  ASSERT_TRUE(tmux_.WaitFor([&](const std::string& s) { return std::regex_search(s, panelAddress); }))
      << tmux_.Last();
  std::smatch found;
  // The match keeps iterators into the searched string, so the text needs a named copy that
  // outlives it.
  const std::string first = tmux_.Last();
  ASSERT_TRUE(std::regex_search(first, found, panelAddress)) << first;
  const int oldPort = std::stoi(found[1]);
  // Without this check, the closing one that the old port is silent could pass for a panel that
  // never listened.
  ASSERT_TRUE(LoopbackPortAnswers(oldPort));

  const int port = FreeLoopbackPort();
  Send("/web-config");
  ASSERT_TRUE(tmux_.WaitForText("配置 Web 面板")) << tmux_.Last();
  Send("127.0.0.1 " + std::to_string(port));
  ASSERT_TRUE(tmux_.WaitForText("127.0.0.1:" + std::to_string(port))) << tmux_.Last();
  EXPECT_NE(tmux_.Last().find("已保存 Web 面板配置"), std::string::npos) << tmux_.Last();
  // A saved setting is not enough: the running panel must already listen on the new port and have
  // let go of the old one.
  EXPECT_TRUE(LoopbackPortAnswers(port));
  EXPECT_FALSE(LoopbackPortAnswers(oldPort));
}

}  // namespace
}  // namespace mivra::testing

// The MCP list report, the add dialog and the delete list.

#include "mcp/server_config.h"
#include "term/ansi.h"
#include "tests/tui/session_fixture.h"

namespace mivra::tui {
namespace {

// Fixture for the tests below: lines go in through the dialog, and results are read back from the
// stored config instead of the model.
class McpDialogs : public SessionLoop {
 protected:
  void add(const std::string& line) {
    // The command opens the dialog, the paste puts the whole line into its field as one message,
    // and Enter submits. A refused line leaves the dialog open, so the caller must close it before
    // typing another command.
    type("/mcp-add");
    m_->Update(term::PasteMsg{line});
    key("enter");
  }
  std::vector<mcp::ServerConfig> saved() {
    // A failed load is recorded as a test failure and gives an empty list, so value() is not
    // called on an error.
    auto list = mcp::LoadConfig();
    EXPECT_TRUE(list.ok());
    return list.ok() ? list.value() : std::vector<mcp::ServerConfig>{};
  }
};

TEST_F(McpDialogs, AddParsesCommandsAndAddresses) {
  add("fs npx -y some-server /data");
  EXPECT_FALSE(m_->showMcpAdd);
  EXPECT_TRUE(m_->input.Focused());
  add("remote https://host.example/mcp ignored words");
  add("caps HTTPS://host.example/mcp");
  const auto list = saved();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Command, "npx");
  EXPECT_EQ(list[0].Args, (std::vector<std::string>{"-y", "some-server", "/data"}));
  EXPECT_EQ(list[1].URL, "https://host.example/mcp");
  EXPECT_TRUE(list[1].Args.empty() && list[1].Command.empty());
  EXPECT_EQ(list[2].Command, "HTTPS://host.example/mcp");  // only the lower-case scheme is an address
  EXPECT_NE(transcript().find("已添加 MCP server「fs」"), std::string::npos);

  add("fs node other.js");  // same name: replaced in place
  // The count stays at three and index 0 now holds the new command, so the entry keeps its
  // position.
  ASSERT_EQ(saved().size(), 3u);
  EXPECT_EQ(saved()[0].Command, "node");
}

TEST_F(McpDialogs, ABadLineKeepsTheDialogOpenAndEscSavesNothing) {
  add("lonely");
  EXPECT_TRUE(m_->showMcpAdd);
  // The refused text stays in the field, ready to be corrected.
  EXPECT_EQ(m_->mcpAddInput.Value(), "lonely");
  EXPECT_NE(m_->mcpAddErr.find("至少两段"), std::string::npos);
  // The terminal keeps the mouse while the add dialog is open.
  EXPECT_EQ(m_->View().mouse, term::MouseMode::kNone);
  key("esc");
  EXPECT_FALSE(m_->showMcpAdd);
  EXPECT_TRUE(saved().empty());
}

TEST_F(McpDialogs, ListReportsStatesAndStripsControlSequences) {
  type("/mcp-list");
  EXPECT_NE(transcript().find("未配置任何 MCP server。用 `/mcp-add` 添加。"), std::string::npos);
  mcp::ServerConfig evil;
  evil.Name = "evil";
  evil.Command = "run\x1b]0;pwned\x07\x1b[31mred";
  evil.Args = {"a"};
  // Saving directly puts the raw control bytes into the config without going through the dialog.
  ASSERT_TRUE(mcp::SaveConfig({evil}).ok());
  type("/mcp-list");
  const std::string t = transcript();
  // Stripping takes out the title sequence up to its BEL and the colour sequence, so "run" and
  // "red" close up to "runred", followed by the argument.
  EXPECT_NE(t.find("MCP server(1):\n\n- evil  连接中…\n  runred a"), std::string::npos) << t;
  EXPECT_EQ(t.find('\x1b'), std::string::npos);
}

TEST_F(McpDialogs, DeleteListStopsAtItsEndsAndRemovesTheChosenServer) {
  type("/mcp-delete");
  EXPECT_FALSE(m_->showMcpDelete);
  EXPECT_NE(transcript().find("没有可删除的 MCP server。"), std::string::npos);

  add("a cmd");
  add("b cmd");
  type("/mcp-delete");
  ASSERT_TRUE(m_->showMcpDelete);
  // With two rows the cursor is held between 0 and 1: Up from 0 stays at 0, and the second Down
  // stays at 1.
  key("up");
  EXPECT_EQ(m_->mcpDelIdx, 0);
  key("down");
  key("down");
  EXPECT_EQ(m_->mcpDelIdx, 1);
  key("enter");
  EXPECT_FALSE(m_->showMcpDelete);
  ASSERT_EQ(saved().size(), 1u);
  EXPECT_EQ(saved()[0].Name, "a");
  EXPECT_NE(transcript().find("已删除 MCP server「b」。"), std::string::npos);
}

}  // namespace
}  // namespace mivra::tui

/*
 * Pins down the built-in tool table, lookup by name over that table and a replaceable MCP list,
 * and the write-size limit. Lookup tries the built-in table first, so an MCP tool with a
 * built-in's name stays hidden behind it. The MCP list and the limit outlive a single test, so the
 * tests that change them end by setting an empty list or a limit of 0.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tools/executors.h"
#include "tools/registry.h"

namespace mivra::tools {
namespace {

TEST(BuiltinTable, OrderFlagsAndExecutors) {
  const char* names[] = {"List",   "CodeGraph", "Read",      "Write",      "Update",      "Glob",
                         "Grep",   "Tree",      "Bash",      "BashOutput", "KillBash",    "Search",
                         "Fetch",  "Memory",    "LoadSkill", "OCR",        "SwitchModel", "CreatePlan",
                         "UpdatePlanStatus", "Todo", "Workflow", "Explore", "AskUser", "Remember"};
  const auto& table = BuiltinTools();
  // Must stop the test on a mismatch: the loop below indexes names by table position, and a longer
  // table would read past its 24 entries.
  ASSERT_EQ(table.size(), 24u);
  for (size_t i = 0; i < table.size(); i++) EXPECT_EQ(table[i].Name, names[i]);

  const std::set<std::string> writers = {"Write", "Update", "Bash", "KillBash", "Workflow", "Remember"};
  const std::set<std::string> loopOnly = {"SwitchModel", "Todo", "Workflow", "Explore", "AskUser", "Remember"};
  for (const Tool& t : table) {
    EXPECT_EQ(t.ReadOnly, !writers.contains(t.Name)) << t.Name;
    // Six entries carry an empty Executor, so code that takes a tool from the table has to test
    // the member before calling it.
    EXPECT_EQ(static_cast<bool>(t.Executor), !loopOnly.contains(t.Name)) << t.Name;
    EXPECT_EQ(t.Parameters.Type, "object");
    EXPECT_EQ(t.Parameters.Required.empty(), t.Name == "Tree") << t.Name;
    for (const std::string& r : t.Parameters.Required) EXPECT_TRUE(t.Parameters.Properties.contains(r)) << t.Name;
  }
}

TEST(BuiltinTable, CodeGraphWithoutAWorkspaceSaysSo) {
  auto cg = Find("CodeGraph");
  ASSERT_TRUE(cg);
  EXPECT_EQ(cg->Executor(base::Context::Background(), {{"op", "def"}, {"name", "X"}}),
            (ToolResult{"代码图谱未启用(workspace 未初始化)", false}));
}

Tool mcpTool(std::string name) {
  Tool t;
  t.Name = std::move(name);
  t.Description = "[MCP:srv] x";
  return t;
}

TEST(Find, BuiltinWinsThenMCPByExactName) {
  // The repeated name is accepted and kept: the list still counts three entries below.
  SetMCPTools({mcpTool("Read"), mcpTool("mcp__srv__echo"), mcpTool("mcp__srv__echo")});
  auto read = Find("Read");
  ASSERT_TRUE(read);
  EXPECT_EQ(read.get(), &BuiltinTools()[2]);  // the entry itself
  auto echo = Find("mcp__srv__echo");
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->Name, "mcp__srv__echo");
  EXPECT_FALSE(Find("read"));
  EXPECT_FALSE(Find("mcp__srv__none"));
  EXPECT_EQ(MCPTools().size(), 3u);

  // A tool found before a replacement stays usable.
  SetMCPTools({});
  EXPECT_EQ(echo->Description, "[MCP:srv] x");
  EXPECT_FALSE(Find("mcp__srv__echo"));
  EXPECT_TRUE(MCPTools().empty());
}

TEST(Find, MCPListReplacedWhileRead) {
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 200; i++) SetMCPTools({mcpTool("mcp__a__" + std::to_string(i % 3))});
    stop = true;
  });
  while (!stop) {
    auto list = MCPTools();
    // Each published list holds one tool, so a reader sees either the empty list from before the
    // first write or a single entry, never a mixture of two lists.
    EXPECT_LE(list.size(), 1u);
    (void)findMCPTool("mcp__a__1");
  }
  writer.join();
  SetMCPTools({});
}

TEST(WriteLimit, BelowOneReadsAsDefault) {
  SetWriteContentLimit(0);
  EXPECT_EQ(WriteContentLimit(), 16384);
  SetWriteContentLimit(-5);
  EXPECT_EQ(WriteContentLimit(), 16384);
  SetWriteContentLimit(40000);
  EXPECT_EQ(WriteContentLimit(), 40000);
  // Puts the default of 16384 back for later tests.
  SetWriteContentLimit(0);
}

}  // namespace
}  // namespace mivra::tools

// The table's Bash and Write entries run through the sandbox.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "tools/registry.h"
#include "tools/sandbox.h"

namespace mivra::tools {
namespace {

namespace fs = std::filesystem;

TEST(SandboxWiring, BashEntryRunsTheCommandAndAppliesTheDenyList) {
  auto bash = Find("Bash");
  // Tests the member as well as the pointer, since table entries without an executor exist.
  ASSERT_TRUE(bash && bash->Executor);
  EXPECT_EQ(bash->Executor(base::Context::Background(), {{"command", "echo hi"}}), (ToolResult{"hi\n", true}));
  // No mode is set here: the refusal relies on native mode being in force when the test starts.
  EXPECT_FALSE(bash->Executor(base::Context::Background(), {{"command", "sudo true"}}).Success);
  auto output = Find("BashOutput");
  ASSERT_TRUE(output && output->Executor);
  EXPECT_EQ(output->Executor(base::Context::Background(), {{"id", "bash_999999"}}).Output,
            "没有 id 为 \"bash_999999\" 的后台进程(可能已结束并被清理)");
}

// The workspace is process-wide: a failed assertion must not leave it set
// for the tests that run after this one.
class SandboxWiringWrite : public ::testing::Test {
 protected:
  void TearDown() override { SetSandboxWorkspace(""); }
  // Members are destroyed after TearDown, so the workspace setting is cleared before the directory
  // object goes away.
  base::TempDir tmp_ = std::move(base::TempDir::Create("mivra-wiring-")).value();
};

TEST_F(SandboxWiringWrite, WriteEntryIsConfinedToTheWorkspace) {
  const std::string& base = tmp_.path();
  fs::create_directories(base + "/ws");
  fs::create_directories(base + "/outside");
  // By its text the link's path lies inside the workspace; only following it shows that the write
  // would land outside.
  fs::create_symlink(base + "/outside", base + "/ws/link");
  SetSandboxWorkspace(base + "/ws");
  auto write = Find("Write");
  ASSERT_TRUE(write && write->Executor);

  ToolResult refused =
      write->Executor(base::Context::Background(), {{"path", base + "/ws/link/x.txt"}, {"content", "x"}});
  EXPECT_FALSE(refused.Success);
  EXPECT_EQ(refused.Output,
            "拒绝写入 workspace 外的文件:" + base + "/ws/link/x.txt(沙箱只允许修改 workspace 内的文件)");
  // The refusal has to come before the file is opened, or an empty file could be left behind.
  EXPECT_FALSE(fs::exists(base + "/outside/x.txt"));
  // An ordinary path under the same setting succeeds, so the entry does not simply refuse
  // everything.
  EXPECT_TRUE(write->Executor(base::Context::Background(), {{"path", base + "/ws/in.txt"}, {"content", "x"}}).Success);
}

}  // namespace
}  // namespace mivra::tools

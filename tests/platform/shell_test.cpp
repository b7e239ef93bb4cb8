/*
 * Runs real commands through /bin/sh to check quoting, SIGPIPE handling and killing a whole
 * process group. The Windows command forms are only compared as text, so they are checked without
 * running them.
 */
#include "platform/shell.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

namespace mivra::platform {
namespace {

using namespace std::chrono_literals;

base::Captured run(std::string_view command) {
  base::SpawnOptions o = ShellCommand(command);
  o.output = base::OutputTo::kJoint;
  base::Result<base::Captured> r = base::Capture(base::Context::Background(), std::move(o));
  EXPECT_TRUE(r.ok()) << r.error().Message();
  return r.ok() ? std::move(r).take() : base::Captured{};
}

TEST(ShellTest, CommandTextReachesShAsOneArgumentUnchanged) {
  // Each argument printf receives ends in a bar, so the output shows where sh split the text:
  // quoted spaces survive, $((1+2)) becomes 3, and *.none stays as typed because it matches no
  // file.
  const std::string text = R"(printf '%s|' "a  b" 'c"d' $((1+2)) *.none; echo)";
  base::SpawnOptions o = ShellCommand(text, "/tmp");
  EXPECT_EQ(o.argv, (std::vector<std::string>{"/bin/sh", "-c", text}));
  EXPECT_EQ(o.dir, "/tmp");
  EXPECT_EQ(run(text).out, "a  b|c\"d|3|*.none|\n");
}

TEST(ShellTest, PipelineWhoseReaderQuitsEnds) {
  // The program ignores SIGPIPE at start; `yes` only stops because its own
  // SIGPIPE is back to default.
  ::signal(SIGPIPE, SIG_IGN);
  base::Captured r = run("yes | head -1");
  EXPECT_EQ(r.out, "y\n");
  // A pipeline's status is that of its last command, so head's success counts even though SIGPIPE
  // killed yes.
  EXPECT_TRUE(r.status.ok());
}

TEST(ShellTest, KillTreeByGroup) {
  // An ignored signal stays ignored in child processes, so TERM would stop neither the shell nor
  // its sleeps.
  base::SpawnOptions o = ShellCommand("trap '' TERM; sleep 300 & sleep 300");
  base::Result<base::Process> p = base::Spawn(o);
  ASSERT_TRUE(p.ok());
  ASSERT_TRUE(KillTree(p->Pgid()).ok());
  EXPECT_EQ(p->Wait().String(), "signal: killed");
  EXPECT_TRUE(KillTree(p->Pgid()).ok()) << "a group that is gone is not an error";
  // To kill(2), group 0 means the caller's own group, which here would be the test itself.
  EXPECT_FALSE(KillTree(0).ok());
  EXPECT_FALSE(KillTree(-1).ok());
}

TEST(ShellTest, WindowsForms) {
  // With /S, cmd strips just the first and last quote, so the inner quotes need no escaping.
  EXPECT_EQ(WindowsShellCommandLine(R"(echo "a b" & dir C:\ | find "x")"),
            R"(cmd /S /C "echo "a b" & dir C:\ | find "x"")");
  EXPECT_EQ(WindowsShellCommandLine(""), R"(cmd /S /C "")");
  EXPECT_EQ(WindowsKillTreeArgv(4242), (std::vector<std::string>{"taskkill", "/T", "/F", "/PID", "4242"}));
}

}  // namespace
}  // namespace mivra::platform

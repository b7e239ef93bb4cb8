// Exec leaves through the interface's exit: whatever way it ends, the
// commands its turn started end with it.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "base/process.h"
#include "tests/support/http_server.h"
#include "tests/support/leftovers.h"
#include "tests/support/model_requests.h"
#include "tests/support/model_script.h"
#include "tests/support/run_mivra.h"
#include "tests/support/temp_home.h"

namespace mivra::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ExecExitTest : public TempHomeTest {
 protected:
  ExecExitTest() {
    EXPECT_TRUE(WriteFlashConfig(home_.Path(), server_.Url("")));
    workspace_ = fs::canonical(home_.Path()) / "ws";
    fs::create_directories(workspace_);
  }
  ~ExecExitTest() override {
    KillProcessesWith("sleep " + fg_);
    KillProcessesWith("sleep " + bg_);
  }

  // The model starts a background sleep, then a foreground one when hold,
  // and answers once it has their results.
  void script(bool hold) {
    server_.Respond(kCompletions, [this, hold](const RecordedRequest& req) -> std::optional<Answer> {
      if (!MessagesOf(req, "tool").empty()) return TextAnswer({"done"});
      std::vector<ScriptedCall> calls{
          {"c_bg", "Bash", R"({"command":"sleep )" + bg_ + R"(","run_in_background":true})"}};
      if (hold) calls.push_back({"c_fg", "Bash", R"({"command":"sleep )" + fg_ + R"("})"});
      return CallsAnswer(std::move(calls));
    });
  }

  // `timeout` around exec, as a script would run it.
  base::Captured runUnderTimeout(const std::string& seconds) {
    base::SpawnOptions opts;
    opts.argv = {"timeout", seconds, MivraBinary(), "exec", "go"};
    opts.dir = workspace_.string();
    opts.env_set = {"HOME=" + home_.Path().string()};
    auto run = base::Capture(std::chrono::seconds(120), opts);
    EXPECT_TRUE(run.ok());
    return run.ok() ? std::move(run).value() : base::Captured{};
  }

  bool noneLeft() { return NoneLeftWith("sleep " + fg_) && NoneLeftWith("sleep " + bg_); }

  TestHttpServer server_;
  fs::path workspace_;
  const std::string fg_ = UniqueSleepSeconds(3);
  const std::string bg_ = UniqueSleepSeconds(4);
};

TEST_F(ExecExitTest, ANormalFinishEndsTheBackgroundCommands) {
  script(false);
  RunOptions opts;
  opts.args = {"exec", "go"};
  opts.cwd = workspace_.string();
  const RunResult r = RunMivra(opts);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("done"), std::string::npos) << r.out;
  EXPECT_TRUE(noneLeft()) << "a command outlived exec";
}

// `timeout` ends exec with SIGTERM while its foreground command runs.
TEST_F(ExecExitTest, TerminationByTimeoutLeavesNothing) {
  script(true);
  const base::Captured run = runUnderTimeout("8");
  EXPECT_EQ(run.state.ExitCode(), 124) << run.out;
  EXPECT_GE(server_.Requests().size(), 1u) << "exec never asked the model";
  EXPECT_TRUE(noneLeft()) << "a command outlived exec";
}

}  // namespace
}  // namespace mivra::testing

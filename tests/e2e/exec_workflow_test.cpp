// The Workflow tool through `mivra exec` against the fake model endpoint:
// create and list answer the model with their texts; run is refused,
// because nobody can approve it in exec mode.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/paths.h"
#include "tests/support/http_server.h"
#include "tests/support/model_requests.h"
#include "tests/support/model_script.h"
#include "tests/support/run_mivra.h"
#include "tests/support/temp_home.h"

namespace mivra::testing {
namespace {

namespace fs = std::filesystem;

class ExecWorkflowTest : public TempHomeTest {
 protected:
  ExecWorkflowTest() {
    EXPECT_TRUE(WriteFlashConfig(home_.Path(), server_.Url("")));
    workspace_ = (fs::canonical(home_.Path()) / "ws").string();
    fs::create_directories(workspace_);
  }

  // One exec turn in which the model makes one Workflow call and then
  // answers; returns what the tool answered the model.
  std::string toolAnswer(const std::string& args) {
    const size_t before = server_.Requests().size();
    server_.Enqueue(kCompletions, CallsAnswer({{"c1", "Workflow", args}}));
    server_.Enqueue(kCompletions, TextAnswer({"ok"}));
    RunOptions opts;
    opts.args = {"exec", "go"};
    opts.cwd = workspace_;
    const RunResult r = RunMivra(opts);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto reqs = server_.Requests();
    EXPECT_EQ(reqs.size(), before + 2);
    if (reqs.size() != before + 2) return "";
    const std::vector<std::string> tools = MessagesOf(reqs.back(), "tool");
    return tools.empty() ? "" : tools.back();
  }

  TestHttpServer server_;
  std::string workspace_;
};

TEST_F(ExecWorkflowTest, CreateListAndARefusedRun) {
  const std::string path = workspace_ + "/.mivra/workflows/tea-review.mjs";
  EXPECT_EQ(toolAnswer(R"({"action":"create","saveAs":"tea-review",)"
                       R"("script":"export const meta = {description: 'reviews tea'};\nexport default async function main() {}"})"),
            "已保存 workflow \"tea-review\" → " + path +
                "\n可以用 `/workflow tea-review` 运行,或调用 Workflow(action:\"run\", name:\"tea-review\")(运行前会请用户确认)。");
  EXPECT_TRUE(base::Exists(path));

  EXPECT_EQ(toolAnswer(R"({"action":"list"})"), "- tea-review: reviews tea");
  EXPECT_EQ(toolAnswer(R"({"action":"run","name":"tea-review"})"), "操作已被用户拒绝 (review 模式)");
}

}  // namespace
}  // namespace mivra::testing

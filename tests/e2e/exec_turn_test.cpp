// Exec mode running a whole turn against the fake model endpoint.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

#include "base/files.h"
#include "base/paths.h"
#include "tests/support/http_server.h"
#include "tests/support/model_script.h"
#include "tests/support/run_mivra.h"
#include "tests/support/temp_home.h"

namespace mivra::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kCompletions = "/chat/completions";

class ExecTurnTest : public TempHomeTest {
 protected:
  ExecTurnTest() {
    const std::string dir = base::paths::Join({home_.Path().string(), ".mivra"});
    EXPECT_TRUE(base::MkdirAll(dir, 0700).ok());
    EXPECT_TRUE(base::WriteFile(dir + "/model.yaml",
                                "flash:\n  base_url: " + server_.Url("") + "\n  model: m-flash\n  api_key: k\n", 0600)
                    .ok());
    workspace_ = fs::canonical(home_.Path()) / "ws";
    fs::create_directories(workspace_);
  }

  RunResult exec(std::vector<std::string> words, std::string piped = "") {
    RunOptions opts;
    opts.args = {"exec"};
    opts.args.insert(opts.args.end(), words.begin(), words.end());
    opts.stdin_text = std::move(piped);
    opts.cwd = workspace_.string();
    return RunMivra(opts);
  }

  json request(size_t n) {
    const auto reqs = server_.Requests();
    EXPECT_GT(reqs.size(), n);
    return reqs.size() > n ? json::parse(reqs[n].body) : json::object();
  }

  TestHttpServer server_;
  fs::path workspace_;
};

TEST_F(ExecTurnTest, StreamsTheAnswerThenOneNewlineAndExitsZero) {
  server_.Enqueue(kCompletions, TextAnswer({"Hel", "lo", "\n\n<topic>greeting</topic>"}));
  const RunResult r = exec({"say", "hi"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Hello\n\n<topic>greeting</topic>\n");
}

TEST_F(ExecTurnTest, AFailingEndpointPrintsTheErrorAndExitsOne) {
  server_.Route(kCompletions, Answer::Text(R"({"error":{"message":"model not found"}})", 404));
  const RunResult r = exec({"say", "hi"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "\n");
  EXPECT_THAT(r.err, StartsWith("\nexec 失败: "));
  EXPECT_EQ(r.err.back(), '\n');
}

TEST_F(ExecTurnTest, TaskWordsAndPipedInputAreJoinedByABlankLine) {
  server_.Enqueue(kCompletions, TextAnswer({"ok"}));
  const RunResult r = exec({"fix", "this"}, "  piped text\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const json messages = request(0)["messages"];
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1]["role"], "user");
  EXPECT_THAT(messages[1]["content"].get<std::string>(), StartsWith("fix this\n\npiped text"));
}

TEST_F(ExecTurnTest, ToolResultsReachTheNextRequestUntilTheModelAnswers) {
  server_.Enqueue(kCompletions, CallsAnswer({{"call_w", "Write", R"({"path":"notes.txt","content":"hello"})"}}));
  server_.Enqueue(kCompletions, CallsAnswer({{"call_r", "Read", R"({"path":"notes.txt"})"}}));
  server_.Enqueue(kCompletions, TextAnswer({"written and read"}));

  const RunResult r = exec({"write", "notes"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "written and read\n");
  ASSERT_EQ(server_.Requests().size(), 3u);

  const fs::path notes = workspace_ / "notes.txt";
  EXPECT_TRUE(fs::exists(notes));
  const json second = request(1)["messages"];
  ASSERT_EQ(second.size(), 4u);  // system, user, assistant with the call, its result
  EXPECT_EQ(second[2]["tool_calls"][0]["id"], "call_w");
  EXPECT_EQ(second[3]["role"], "tool");
  EXPECT_EQ(second[3]["tool_call_id"], "call_w");
  EXPECT_EQ(second[3]["content"], "已写入 " + notes.string() + " (5 bytes)");
  const json third = request(2)["messages"];
  ASSERT_EQ(third.size(), 6u);
  EXPECT_EQ(third[5]["tool_call_id"], "call_r");
  EXPECT_THAT(third[5]["content"].get<std::string>(), HasSubstr("hello"));

  for (size_t i = 0; i < 3; ++i) {
    const json body = request(i);
    EXPECT_EQ(body["model"], "m-flash");
    EXPECT_EQ(body["messages"][0]["role"], "system");
    EXPECT_THAT(body["messages"][0]["content"].get<std::string>(), HasSubstr(workspace_.string()));
    ASSERT_EQ(body["tools"].size(), 24u);
    EXPECT_EQ(body["tools"][0]["type"], "function");
  }
  // Every request begins with the same prefix: the cache depends on it.
  EXPECT_EQ(request(2)["messages"][0], request(0)["messages"][0]);
  EXPECT_EQ(request(2)["tools"], request(0)["tools"]);
}

}  // namespace
}  // namespace mivra::testing

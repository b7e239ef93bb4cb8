/*
 * Runs history compaction against a local HTTP server and checks both the request sent and the
 * summary that comes back. The tests that reach the network set a route first, call
 * RunCompression, then read the recorded request. With a system prompt the request repeats the
 * messages and tools of a normal turn; without one the old messages are flattened into a single
 * text. The last test covers the conversion of tool lists to and from text and needs no server.
 */
#include "agent/compaction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/client.h"
#include "agent/compact.h"
#include "tests/support/http_server.h"

namespace mivra::agent {
namespace {

using ::testing::HasSubstr;
using mivra::testing::Answer;
using mivra::testing::TestHttpServer;

constexpr const char* kChatPath = "/chat/completions";
// The exact bytes matter, since they are compared with the request body and with a round trip.
// "type" stands before "function", so a JSON object that sorts its keys would not reproduce this
// text.
constexpr const char* kToolsJSON =
    R"([{"type":"function","function":{"name":"Read","description":"读文件","parameters":{"type":"object",)"
    R"("properties":{"path":{"type":"string"}},"required":["path"]}}}])";

// The additional pair of braces makes choices an array holding one object; with one pair fewer it
// would become a plain object.
std::string answerWith(std::string_view content) {
  return nlohmann::json{{"choices", {{{"message", {{"content", content}}}}}}}.dump();
}

std::string longText() {
  std::string s;
  for (int i = 0; i < 400; ++i) s += "word ";
  return s;
}

// W = 1000 keeps 150 tokens: message 4 alone reaches that, and it is also the
// second-to-last turn boundary, so the cut falls there.
std::vector<ChatMessage> history() {
  // Messages 0 to 3 are folded and hold two user turns. Message 3 states the mode that the summary
  // has to carry on.
  return {
      {.Role = "user", .Content = "修好登录"},
      {.Role = "assistant", .Content = "好的"},
      {.Role = "user", .Content = "继续"},
      {.Role = "assistant", .Content = "当前模式: plan"},
      {.Role = "user", .Content = longText()},
      {.Role = "assistant", .Content = "ok"},
  };
}

class CompactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    entry_.APIKey = "sk-x";
    entry_.BaseURL = "http://127.0.0.1:" + std::to_string(server_.Port());
    entry_.Model = "pro-1";
    // Switched on so that the request check can prove compaction leaves thinking out.
    entry_.Thinking = "enabled";
  }

  // Call this only after exactly one request has arrived, as back() needs a non-empty list.
  nlohmann::json lastBody() {
    auto reqs = server_.Requests();
    EXPECT_EQ(reqs.size(), 1u);
    return nlohmann::json::parse(reqs.back().body);
  }

  TestHttpServer server_;
  ModelEntry entry_;
};

TEST_F(CompactionTest, RefusedWithoutEnoughHistory) {
  std::vector<ChatMessage> two = {{.Role = "user", .Content = "a"}, {.Role = "assistant", .Content = "b"}};
  auto r = RunCompression("sys", "", two, 1000, entry_);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(ErrTooFewTurns()));

  // Two user turns get past the turn check, but a few tokens are far below 15% of 1000000, which
  // is 150000.
  std::vector<ChatMessage> small = {{.Role = "user", .Content = "a"},
                                    {.Role = "assistant", .Content = "b"},
                                    {.Role = "user", .Content = "c"}};
  r = RunCompression("sys", "", small, 1000000, entry_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Message(), "历史不足 15% 窗口,无需压缩");
  // No route is set: both refusals come before any request.
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(CompactionTest, WithSystemPromptSendsTheTurnPrefixAndTools) {
  server_.Route(kChatPath, Answer::Text(answerWith("## 任务目标\n修好登录")));
  auto r = RunCompression("系统提示", kToolsJSON, history(), 1000, entry_);
  ASSERT_TRUE(r.ok()) << r.error().Message();
  // Cut is the index of the first message kept, here the long one.
  EXPECT_EQ(r->Cut, 4);
  EXPECT_EQ(r->FoldedTurns, 2);
  // The answer names no mode, so the line is added from the folded history.
  EXPECT_EQ(r->Summary, "## 任务目标\n修好登录\n最后模式: plan");

  nlohmann::json body = lastBody();
  EXPECT_EQ(body["model"], "pro-1");
  // Three percent of 1000 would be 30, so the lower bound of 256 applies.
  EXPECT_EQ(body["max_tokens"], 256);
  EXPECT_EQ(body["stream"], false);
  EXPECT_FALSE(body.contains("thinking"));
  const auto& msgs = body["messages"];
  // One system message, the four folded messages and the summary instruction. The instruction
  // comes last, which leaves the start of the conversation as the turns send it.
  ASSERT_EQ(msgs.size(), 6u);
  EXPECT_EQ(msgs[0]["content"], "系统提示");
  EXPECT_EQ(msgs[1]["content"], "修好登录");
  EXPECT_EQ(msgs[4]["content"], "当前模式: plan");
  EXPECT_EQ(msgs[5]["role"], "user");
  EXPECT_THAT(msgs[5]["content"].get<std::string>(), HasSubstr("## 下一步"));
  // The tool list travels byte for byte as the turns send it.
  EXPECT_THAT(server_.Requests()[0].body, HasSubstr(std::string("\"tools\":") + kToolsJSON));
}

TEST_F(CompactionTest, WithoutSystemPromptSendsOneText) {
  server_.Route(kChatPath, Answer::Text(answerWith("摘要\n最后模式: auto")));
  auto r = RunCompression("", kToolsJSON, history(), 1000, entry_);
  ASSERT_TRUE(r.ok()) << r.error().Message();
  EXPECT_EQ(r->Summary, "摘要\n最后模式: auto") << "an answer naming the mode is kept as is";

  nlohmann::json body = lastBody();
  // The tool list is passed in but not sent in this form.
  EXPECT_FALSE(body.contains("tools"));
  const auto& msgs = body["messages"];
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0]["role"], "system");
  EXPECT_THAT(msgs[0]["content"].get<std::string>(), HasSubstr("[previous summary]"));
  // Each folded message becomes its role in brackets, its content and a blank line; messages 4 and
  // 5 must not appear.
  EXPECT_EQ(msgs[1]["content"], "[user]\n修好登录\n\n[assistant]\n好的\n\n[user]\n继续\n\n[assistant]\n当前模式: plan\n\n");
}

TEST_F(CompactionTest, FailedCallFailsTheCompaction) {
  server_.Route(kChatPath, Answer::Text("overloaded", 503));
  auto r = RunCompression("sys", "", history(), 1000, entry_);
  ASSERT_FALSE(r.ok());
  // The error joins the status code and the response body.
  EXPECT_EQ(r.error().Message(), "HTTP 503: overloaded");
  EXPECT_EQ(server_.Requests().size(), 1u) << "one-shot calls are not retried";
}

TEST(ToolSpecsText, RoundTripsAndToleratesJunk) {
  EXPECT_EQ(MarshalToolSpecs(UnmarshalToolSpecs(kToolsJSON)), kToolsJSON);
  // Empty text, broken JSON and a bare object in place of an array all give an empty list, not an
  // error.
  EXPECT_TRUE(UnmarshalToolSpecs("").empty());
  EXPECT_TRUE(UnmarshalToolSpecs("{not json").empty());
  EXPECT_TRUE(UnmarshalToolSpecs(R"({"type":"function"})").empty());
}

}  // namespace
}  // namespace mivra::agent

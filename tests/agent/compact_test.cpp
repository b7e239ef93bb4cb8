/*
 * Pins the token and byte budgets derived from a context window, then two operations on a history:
 * emptying old tool results and cutting off its front. The table checks the budget functions on
 * their own. The reclaim test edits a history in place and runs twice on it, so its second half
 * depends on the first. The cut test gets new vectors back and leaves its input usable.
 */
#include "agent/compact.h"

#include <gtest/gtest.h>

namespace mivra::agent {
namespace {

TEST(ContextBudget, WorkedValues) {
  // Zero and negative windows give trigger 0 and no hint, while the reclaim limits equal those of
  // a 65536 window. The reclaim limits are 20% and 5% of the window: 16000 gives 3200 and 800.
  const struct {
    int64_t w, trigger, keep;
    std::optional<int64_t> hint;
    int64_t summary, seconds, reclaimKeep, reclaimMin, write;
  } rows[] = {
      {0, 0, 0, std::nullopt, 256, 600, 13107, 3276, 16384},
      {16000, 6400, 2400, 5120, 480, 600, 3200, 800, 8192},
      {65536, 35536, 9830, 28428, 1966, 780, 13107, 3276, 19660},
      {131072, 91751, 19660, 65536, 3932, 960, 26214, 6553, 39320},
      {262144, 183501, 39321, 131072, 4000, 1320, 52428, 13107, 65536},
      {1048576, 868576, 157286, 524288, 4000, 1800, 209715, 52428, 65536},
      {-5, 0, 0, std::nullopt, 256, 600, 13107, 3276, 16384},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.w);
    EXPECT_EQ(CompactTriggerTokens(r.w), r.trigger);
    if (r.w >= 0) {
      EXPECT_EQ(CompactKeepTokens(r.w), r.keep);
    }
    EXPECT_EQ(TopicHintTokens(r.w), r.hint);
    EXPECT_EQ(summaryOutputLimit(r.w), r.summary);
    EXPECT_EQ(compactionTimeout(r.w).count(), r.seconds);
    EXPECT_EQ(reclaimLimits(r.w).keep, r.reclaimKeep);
    EXPECT_EQ(reclaimLimits(r.w).minimum, r.reclaimMin);
    EXPECT_EQ(reclaimLimits(r.w).floor, 200);
    EXPECT_EQ(WriteContentLimitBytes(r.w), r.write);
  }
}

ChatMessage msg(std::string role, std::string content) {
  ChatMessage m;
  m.Role = std::move(role);
  m.Content = std::move(content);
  return m;
}

// A tool result of exactly n tokens: " a" repeated is one token per repeat.
ChatMessage toolResult(int n, std::string id) {
  std::string text;
  for (int i = 0; i < n; ++i) text += " a";
  ChatMessage m = msg("tool", text);
  m.ToolCallID = std::move(id);
  m.Name = "Read";
  return m;
}

TEST(ContextBudget, WriteContentLimitFor) {
  ModelConfig c;
  c.Flash.ContextWindow = 0;
  c.Pro.ContextWindow = 131072;
  // The smaller positive window wins, and windows of zero or less are ignored. The result is the
  // window itself, not a byte limit.
  EXPECT_EQ(WriteContentLimitFor(c), 131072);
  c.Flash.ContextWindow = 262144;
  c.Pro.ContextWindow = 65536;
  EXPECT_EQ(WriteContentLimitFor(c), 65536);
  c.Flash.ContextWindow = c.Pro.ContextWindow = -1;
  EXPECT_EQ(WriteContentLimitFor(c), 0);
}

TEST(ContextBudget, ReclaimSixResults) {
  std::vector<ChatMessage> h;
  ChatMessage call = msg("assistant", "");
  for (int i = 0; i < 6; ++i) {
    ToolCall tc;
    tc.ID = "c" + std::to_string(i);
    tc.Function.Name = "Read";
    // Only call 0 has arguments that parse, so only its placeholder can name a path.
    tc.Function.Arguments = i == 0 ? R"({"path":"src/a.go"})" : "not json";
    call.ToolCalls.push_back(tc);
  }
  h.push_back(call);
  // Result i lands at h[i + 1], because h[0] is the assistant message with the calls.
  for (int i = 0; i < 6; ++i) h.push_back(toolResult(5000, "c" + std::to_string(i)));
  ASSERT_EQ(MsgTokens(h[1]), 5000);
  const Reclaimed r = reclaimToolOutputs(h, 65536);
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(h[1].Content, "[已回收] Read src/a.go 的旧输出已省略以回收上下文,需要时请重新调用获取。");
  EXPECT_EQ(h[2].Content, "[已回收] Read 的旧输出已省略以回收上下文,需要时请重新调用获取。");
  // The gain is net: the tokens of the two placeholders are taken off the 10000 removed.
  EXPECT_EQ(r.tokens, 10000 - MsgTokens(h[1]) - MsgTokens(h[2]));
  for (int i = 3; i <= 6; ++i) EXPECT_EQ(MsgTokens(h[i]), 5000);

  // Already reclaimed results are skipped; too little left to be worth it.
  const auto before = h;
  EXPECT_EQ(reclaimToolOutputs(h, 65536).count, 0);
  EXPECT_EQ(h, before);
}

TEST(ContextBudget, CutHistory) {
  std::vector<ChatMessage> h = {msg("user", "first"), msg("assistant", "a"), msg("user", "  "),
                                msg("user", "question"), msg("tool", "out"), msg("assistant", "b")};
  h[3].ImagePaths = {"/tmp/x.png"};
  ContentPart part;
  part.Type = "text";
  part.Text = "question";
  h[3].ContentParts = {part};
  // Messages 0 to 4 go. The last user message among them with non-blank text, index 3, is carried
  // over as text only, ahead of h[5].
  const auto cut = CutHistory(h, 5);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].Content, "question");
  EXPECT_TRUE(cut[0].ImagePaths.empty());
  EXPECT_TRUE(cut[0].ContentParts.empty());
  EXPECT_EQ(cut[1], h[5]);

  // Without any user text before the cut, nothing is carried over and just the tail remains.
  const std::vector<ChatMessage> noText = {msg("user", " "), msg("assistant", "x")};
  EXPECT_EQ(CutHistory(noText, 1).size(), 1u);
  // A cut past the end gives an empty history, without even the carried question; a negative cut
  // keeps everything.
  EXPECT_EQ(CutHistory(h, 99).size(), 0u);
  EXPECT_EQ(CutHistory(h, -3).size(), h.size());
}

}  // namespace
}  // namespace mivra::agent

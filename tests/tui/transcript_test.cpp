// The transcript: whole-segment trimming under the byte cap, the render
// cache that keeps streaming cheap, the label mapping, and the rebuild of a
// stored history.

#include "tui/transcript.h"

#include <gtest/gtest.h>

#include "term/ansi.h"
#include "tui/lang.h"
#include "tui/meta.h"

namespace mivra::tui {
namespace {

using agent::ChatMessage;

// Lists the raw byte count of each segment from oldest to newest, which shows at once what was
// trimmed and in which order.
std::vector<size_t> segmentSizes(const chatLog& log) {
  std::vector<size_t> out;
  for (const auto& s : log.Segments()) out.push_back(s.raw.size());
  return out;
}

// Trimming removes whole segments from the old end until the rest fits, and never the newest one,
// so a single segment of 40000 bytes stays although it is over the cap. A total equal to the cap
// fits, and a cap of 0 means no limit.
TEST(ChatLogTest, TrimsWholeSegmentsOldestFirstAndKeepsTheNewest) {
  struct Case {
    const char* name;
    int64_t cap;
    std::vector<size_t> opened;
    std::vector<size_t> kept;
  };
  const Case cases[] = {
      {"four of 10000 keep three", kChatLogMaxBytes, {10000, 10000, 10000, 10000}, {10000, 10000, 10000}},
      {"one too big stays whole", kChatLogMaxBytes, {100, 40000}, {40000}},
      {"exactly the cap stays", 30, {10, 10, 10}, {10, 10, 10}},
      {"no cap keeps all", 0, {40000, 40000}, {40000, 40000}},
  };
  for (const auto& c : cases) {
    chatLog log(c.cap);
    for (size_t n : c.opened) log.Open("assistant", std::string(n, 'x'));
    EXPECT_EQ(segmentSizes(log), c.kept) << c.name;
    // Len has to go down with every segment removed; a stale total would make later trimming drop
    // too much.
    int64_t sum = 0;
    for (size_t n : c.kept) sum += static_cast<int64_t>(n);
    EXPECT_EQ(log.Len(), sum) << c.name;
  }
}

// Growing the last segment counts against the cap just as opening one does. Here 10 + 5 + 11 = 26
// passes 25, the 10-byte user segment goes and 16 bytes remain.
TEST(ChatLogTest, AppendGrowsTheLastSegmentAndTrimsOlderOnes) {
  chatLog log(25);
  log.Open("user", "0123456789");
  log.Open("assistant", "abc");
  log.Append("de");
  log.Append("");
  EXPECT_EQ(log.String(), "0123456789abcde");
  log.Append(std::string(11, 'f'));  // 26 bytes: the user segment goes
  ASSERT_EQ(log.Segments().size(), 1u);
  EXPECT_EQ(log.LastKind(), "assistant");
  EXPECT_EQ(log.Len(), 16);
  // Reset empties the log but keeps its cap, so the same object can serve the next conversation.
  log.Reset();
  EXPECT_EQ(log.MaxBytes(), 25);
  EXPECT_EQ(log.LastKind(), "");
  log.Append("hi\n");  // nothing to grow: an assistant segment is opened
  EXPECT_EQ(log.LastKind(), "assistant");
  EXPECT_TRUE(log.EndsWithNewline());
}

// When the kind already matches, the text passed in is dropped and not appended. On a change a
// segment is opened even for empty text, and EndsWithNewline then looks at that empty segment, not
// at the tools line before it.
TEST(ChatLogTest, EnsureKindOpensOnlyOnAChangeOfKind) {
  chatLog log;
  log.Open("assistant", "a");
  log.EnsureKind("assistant", "ignored");
  EXPECT_EQ(log.String(), "a");
  log.Open("tools", "Read (x)\n");
  log.EnsureKind("assistant", "");
  ASSERT_EQ(log.Segments().size(), 3u);
  EXPECT_EQ(log.LastKind(), "assistant");
  EXPECT_FALSE(log.EndsWithNewline());
}

// Counts renderer calls per segment text.
struct CountingRenderer {
  int calls = 0;
  SegmentRenderFn fn() {
    // The function captures this, so the renderer must outlive it, and all functions taken from
    // one renderer share the count. Kind, width and text all go into the result, so a stale cached
    // segment would be visible.
    return [this](std::string_view raw, std::string_view kind, int width) {
      ++calls;
      return std::string(kind) + "@" + std::to_string(width) + ":" + std::string(raw);
    };
  }
};

// Each render call passes a new function object, yet unchanged segments are not drawn again: the
// cache depends on text and width, not on the renderer. A renderer that starts drawing differently
// therefore needs InvalidateRender.
TEST(ChatLogTest, RenderReusesEveryUnchangedSegment) {
  chatLog log(kChatLogMaxBytes);
  CountingRenderer r;
  log.Open("user", "q");
  log.Open("assistant", "a");
  EXPECT_EQ(log.Render(40, r.fn()), "user@40:q\n\nassistant@40:a");
  EXPECT_EQ(r.calls, 2);

  log.Append("b");  // a streamed token: only the grown segment again
  EXPECT_EQ(log.Render(40, r.fn()), "user@40:q\n\nassistant@40:ab");
  EXPECT_EQ(r.calls, 3);
  log.Render(40, r.fn());
  EXPECT_EQ(r.calls, 3);

  log.Render(30, r.fn());  // a resize renders every segment once
  EXPECT_EQ(r.calls, 5);
  log.Append("c");
  log.Render(30, r.fn());
  EXPECT_EQ(r.calls, 6);

  // Both segments are drawn again at an unchanged width, from 6 calls to 8. The last two renders
  // return nothing and add no call, one for width 0 and one for an empty log.
  log.InvalidateRender();
  log.Render(30, r.fn());
  EXPECT_EQ(r.calls, 8);
  EXPECT_EQ(log.Render(0, r.fn()), "");
  EXPECT_EQ(chatLog().Render(30, r.fn()), "");
  EXPECT_EQ(r.calls, 8);
}

// A label that is not recognised becomes a system segment, so text under an unexpected label is
// still kept.
TEST(AppendChatTest, LabelsMapToKindsIgnoringCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"You", "user"},           {"USER", "user"},          {"tool", "tools"},    {"Tools", "tools"},
      {"ASSISTANT", "assistant"}, {"MiVrA", "assistant"},    {"System", "system"}, {"anything", "system"},
  };
  for (const auto& [label, kind] : cases) {
    chatLog log;
    appendChat(log, label, "t");
    EXPECT_EQ(log.LastKind(), kind) << label;
  }
}

// Consecutive tool lines share one segment. Before "Grep (b)" is added, the missing line feed
// after the failure text is supplied, or the two would run together. The assistant text in between
// forces a new segment for the last call.
TEST(ToolLinesTest, JoinIntoOneToolsSegment) {
  chatLog log;
  appendToolCallLine(log, "Read (a)");
  log.Append("  ✗ Read 失败: x");  // a segment that does not end in a line feed
  appendToolCallLine(log, "Grep (b)");
  log.Open("assistant", "ok");
  appendToolCallLine(log, "Bash (c)");
  ASSERT_EQ(log.Segments().size(), 3u);
  EXPECT_EQ(log.Segments()[0].raw, "Read (a)\n  ✗ Read 失败: x\nGrep (b)\n");
  EXPECT_EQ(log.Segments()[2].raw, "Bash (c)\n");
}

// In the third row the first wide character covers bytes 199 to 201, so the cut at 200 backs off
// to 199. In the last row cutting first would split the title sequence and lose "tail"; with the
// sequence removed first, the remaining 4 bytes fit whole.
TEST(ToolLinesTest, FailedToolOutputIsCutTo200BytesOnACharacterBoundary) {
  const std::string a200(200, 'a');
  const std::string a199(199, 'a');
  struct Case {
    const char* name;
    std::string output;
    std::string shown;
  };
  const Case cases[] = {
      {"exactly 200 whole", a200, a200},
      {"201 cut", a200 + "b", a200 + "…"},
      {"character across the cut", a199 + "中文", a199 + "…"},
      {"escapes removed before the cut", "\x1b]0;" + a200 + "\x07tail", "tail"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failedToolLine("Bash", c.output), "  ✗ Bash 失败: " + c.shown + "\n") << c.name;
  }
}

ChatMessage msg(std::string role, std::string content) {
  ChatMessage m;
  m.Role = std::move(role);
  m.Content = std::move(content);
  return m;
}

agent::ToolCall call(std::string name, std::string args) {
  agent::ToolCall c;
  c.Function.Name = std::move(name);
  c.Function.Arguments = std::move(args);
  return c;
}

// Parts are joined with one space, an image becomes a placeholder, and empty or unknown parts add
// nothing, not even a space. Topic tags are taken out of assistant text only; a user who types one
// sees it kept.
TEST(ChatDisplayTextTest, PartsAndTopicTags) {
  ChatMessage parts = msg("user", "");
  parts.ContentParts = {{"text", "look", {}}, {"text", "", {}}, {"image_url", "", agent::ImageURL{"data:x"}}, {"other", "z", {}}};
  EXPECT_EQ(chatDisplayText(parts), "look [图片]");
  EXPECT_EQ(chatDisplayText(msg("assistant", "done.\n<topic shift=\"no\">修复</topic>\n")), "done.");
  EXPECT_EQ(chatDisplayText(msg("user", "<topic>kept</topic>")), "<topic>kept</topic>");
}

TEST(RebuildChatTest, HistoryBecomesSegmentsWithToolLines) {
  ChatMessage calls = msg("assistant", "");
  calls.ToolCalls = {call("Todo", R"({"todos":[]})"), call("Read", R"({"path":"a.go"})")};
  ChatMessage more = msg("assistant", "reading <topic shift=\"no\">t</topic>");
  more.ToolCalls = {call("AskUser", "{}")};
  const std::vector<ChatMessage> history = {
      msg("system", "prompt"), msg("user", "fix it"), calls, msg("tool", "file body"), more, msg("user", ""),
      msg("assistant", "fixed"),
  };
  chatLog log(kChatLogMaxBytes);
  rebuildChatFromHistory(log, history);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& s : log.Segments()) got.emplace_back(s.kind, s.raw);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"user", "fix it"},
      {"tools", "Read (a.go)\n"},
      {"assistant", "reading"},
      {"tools", "AskUser\n"},
      {"assistant", "fixed"},
  };
  EXPECT_EQ(got, want);
}

// 20 messages of 3000 bytes make 60000, and the cap keeps the newest ten, or 30000. Each message
// repeats its own letter, so the last check proves which end was kept.
TEST(RebuildChatTest, LongHistoryKeepsOnlyItsNewestBytes) {
  std::vector<ChatMessage> history;
  for (int i = 0; i < 20; ++i) history.push_back(msg(i % 2 ? "assistant" : "user", std::string(3000, 'a' + i)));
  chatLog log(kChatLogMaxBytes);
  rebuildChatFromHistory(log, history);
  EXPECT_EQ(log.Segments().size(), 10u);
  EXPECT_EQ(log.Segments().back().raw, std::string(3000, 'a' + 19));
}

// An unknown mode is shown as auto, and an empty model name leaves out the model part with its
// comma. The language is shared by the whole program, so it is set back to Chinese at the end;
// other tests here expect Chinese text.
TEST(ModeNotificationTest, BothLanguages) {
  EXPECT_EQ(modeNotification("plan", "deepseek-chat"), "当前模式: plan, 模型: deepseek-chat");
  EXPECT_EQ(modeNotification("weird", ""), "当前模式: auto");
  MetaStore scratch("");
  SetLang("en", scratch);
  EXPECT_EQ(modeNotification("review", "m"), "Current mode: review, model: m");
  SetLang("zh", scratch);
}

}  // namespace
}  // namespace mivra::tui

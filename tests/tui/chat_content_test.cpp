// The chat area's content: Markdown as the transcript needs it, outside
// escapes removed from every kind of segment, the live pieces under the
// transcript, and a viewport that follows new text only from the bottom.

#include "tui/chat_content.h"

#include <gtest/gtest.h>

#include "term/ansi.h"

namespace mivra::tui {
namespace {

TEST(RenderMarkdownTest, KeepsBackslashBeforePeriodAndDropsEscapes) {
  // In Markdown a backslash before a period is an escape and would vanish, turning "1\. step" into
  // "1. step". The renderer has to keep it. Strip is applied so that the renderer's own styling
  // does not enter the comparison.
  const std::string out = term::Strip(renderMarkdown("1\\. step \x1b[31mred\x1b[0m\x1b]0;t\x07", 40));
  EXPECT_EQ(out, "1\\. step red");
  EXPECT_EQ(renderMarkdown("\x1b[2J", 0), "\x1b[2J");  // no width: nothing to draw into
  EXPECT_EQ(renderMarkdown("", 10), "");
}

// The stand-in for the backslash is never a character of the text itself.
TEST(RenderMarkdownTest, PrivateUseCharactersOfTheTextStayThemselves) {
  for (const std::string text : {"a \uE000 b", "a \uE000 b 1\\. c", "\uE100 1\\. \uE101"}) {
    std::string want = text;
    EXPECT_EQ(term::Strip(renderMarkdown(text, 40)), want);
  }
}

TEST(ChatContentTest, EveryKindIsStrippedOfOutsideEscapes) {
  chatLog log;
  for (const char* kind : {"user", "assistant", "thinking", "tools", "system"}) {
    // Each segment gets a clipboard-write and a clear-screen sequence between its kind and " end".
    // The last check of this test looks for "tools end", which shows that the removal joins the
    // text around them without loss.
    log.Open(kind, std::string(kind) + "\x1b]52;c;ZXZpbA==\x07\x1b[2J end");
  }
  const std::string out = renderChatBaseContent(log, 40, {}, renderMarkdown);
  EXPECT_EQ(out.find("\x1b]"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(term::Strip(out).find("tools end"), std::string::npos);
}

TEST(ChatContentTest, StreamingRendersOnlyTheGrowingSegment) {
  chatLog log(kChatLogMaxBytes);
  int calls = 0;
  // This renderer returns its input and counts its calls, so the count shows which segments were
  // rendered afresh and which were taken from an earlier drawing.
  const MarkdownFn md = [&calls](std::string_view text, int) {
    ++calls;
    return std::string(text);
  };
  log.Open("user", "q");
  log.Open("assistant", "one");
  log.Open("tools", "Read (a)\n");
  log.Open("assistant", "two");
  renderChatBaseContent(log, 50, {}, md);
  // The two assistant segments go through the Markdown function; the user and tools segments do
  // not.
  EXPECT_EQ(calls, 2);
  for (const char* token : {" more", " and", " more"}) {
    log.Append(token);
    renderChatBaseContent(log, 50, {}, md);
  }
  // Each of the three tokens lengthens the last segment, and each redraw renders that one alone: 2
  // + 3 = 5. Rendering both assistant segments every time would give 8.
  EXPECT_EQ(calls, 5);
  EXPECT_NE(term::Strip(renderChatBaseContent(log, 50, {}, md)).find("two more and more"), std::string::npos);
}

TEST(ChatContentTest, PlanShowsOnlyWhileATurnRunsAndItIsUnfinished) {
  chatLog log;
  log.Open("assistant", "hi");
  planState plan;
  agent::PlanItem item;
  item.ID = "1";
  item.Title = "write tests";
  item.Status = "running";
  plan.items = {item};
  ChatExtras extras;
  // The extras hold a pointer, so the changes made to plan.items below show up in the next drawing
  // without setting it again. The plan must outlive them.
  extras.plan = &plan;
  extras.streaming = true;
  extras.askCard = "CARD";
  const auto shown = [&] { return term::Strip(renderChatBaseContent(log, 40, extras, renderMarkdown)); };
  EXPECT_NE(shown().find("\n  "), std::string::npos);
  EXPECT_NE(shown().find("write tests"), std::string::npos);
  // The question card comes last, on a line of its own: a newline and four letters make the five
  // bytes compared.
  EXPECT_EQ(shown().substr(shown().size() - 5), "\nCARD");
  // A blocked item no longer counts as unfinished, so the plan disappears although the turn is
  // still running.
  plan.items[0].Status = "blocked";
  EXPECT_EQ(shown().find("write tests"), std::string::npos);
  plan.items[0].Status = "running";
  extras.streaming = false;
  EXPECT_EQ(shown().find("write tests"), std::string::npos);
}

TEST(ViewportFollowTest, FollowsOnlyFromTheBottom) {
  term::Viewport vp(10, 2);
  // The window is two lines high, so its bottom offset is the line count less two: 1 for three
  // lines, 2 for four. An empty viewport counts as being at the bottom, so the first text is
  // followed.
  setViewportKeepingBottom(vp, "a\nb\nc");
  EXPECT_EQ(vp.YOffset(), 1);
  setViewportKeepingBottom(vp, "a\nb\nc\nd");
  EXPECT_EQ(vp.YOffset(), 2);
  vp.SetYOffset(0);
  // The reader has scrolled to the top, so the offset stays 0. Following would have moved it to 3.
  setViewportKeepingBottom(vp, "a\nb\nc\nd\ne");
  EXPECT_EQ(vp.YOffset(), 0);
}

}  // namespace
}  // namespace mivra::tui

// A transcript segment drawn by kind: the pipeline's order shows in where
// selectors, joiners, trailing line feeds and outside escapes end up.

#include "tui/segment_render.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "term/ansi.h"
#include "term/width.h"
#include "tui/chat_content.h"

namespace mivra::tui {
namespace {

// Stands in for the Markdown renderer: bolds the text and notes the width.
struct FakeMarkdown {
  int width = -1;
  std::string input;
  MarkdownFn fn() {
    return [this](std::string_view md, int w) {
      width = w;
      input = std::string(md);
      std::string_view body = md.substr(0, md.find_last_not_of('\n') + 1);
      return "\x1b[1m" + std::string(body) + "\x1b[0m\n\n";
    };
  }
};

TEST(RenderSegmentTest, AssistantGoesThroughMarkdownBehindTheHeavyBar) {
  FakeMarkdown md;
  const std::string out = renderSegment("assistant", "hi \U0001F680there\x1b]0;t\x07\n", 30, md.fn());
  EXPECT_EQ(md.width, 28);
  EXPECT_EQ(md.input, "hi \U0001F680\uFE0F there\n");  // stripped and spaced before rendering
  EXPECT_EQ(term::Strip(out), "┃ hi \U0001F680 there");  // trailing line feeds trimmed, selector gone
  EXPECT_NE(out.find("\x1b[1m"), std::string::npos);     // the renderer's own style survives
}

TEST(RenderSegmentTest, ToolsSegmentIsColouredAndLongLinesGoOnBesideTheBar) {
  const std::string read = "Read (" + std::string(60, 'a') + ")";
  const std::string raw = read + "\nUpdate (x)\n\n~~~diff\n1 - a\n1 + b\n~~~\n";
  const std::string out = renderSegment("tools", raw, 20, nullptr);
  const std::vector<std::string> lines = base::Split(term::Strip(out), "\n");
  ASSERT_EQ(lines.size(), 9u);  // the Read line in five rows of at most 16 cells
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    ASSERT_TRUE(lines[i].starts_with("  │ ")) << lines[i];
    EXPECT_LE(term::StringWidth(lines[i]), 20) << lines[i];
    if (i < 5) joined += lines[i].substr(std::string("  │ ").size());
  }
  EXPECT_EQ(joined, read);
  EXPECT_EQ(lines[6], "  │ ");
  EXPECT_EQ(lines[8], "  │ 1 + b");
  EXPECT_NE(out.find("\x1b[38;5;2m1 + b"), std::string::npos);
}

TEST(RenderSegmentTest, ThinkingIsWrappedInsideTheThinBar) {
  const std::string out = renderSegment("thinking", "aaa bbb ccc\x1b[2J", 11, nullptr);
  const std::vector<std::string> lines = base::Split(out, "\n");
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& l : lines) EXPECT_EQ(term::StringWidth(l), 4 + 7);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
}

// The joiner goes before spacing and wrapping, so the parts are measured as
// they are drawn: two pictographs, spaced like any two.
TEST(RenderSegmentTest, UserBubbleShowsJoinedEmojiAsParts) {
  const std::string out = renderSegment("user", "\U0001F468\u200D\U0001F4BBok\n\n", 20, nullptr);
  EXPECT_EQ(term::Strip(out), "┃ \U0001F468 \U0001F4BB ok" + std::string(10, ' '));
  EXPECT_EQ(term::StringWidth(out), 20);
}

// What is measured while wrapping is what is drawn: at every width, every
// row of the finished segment fits, and a skin tone stays with its hand.
TEST(RenderSegmentTest, EveryRowFitsTheWidthItWasRenderedFor) {
  const std::string texts[] = {
      "thumbs \U0001F44D\U0001F3FD up and again \U0001F44D\U0001F3FDthere \U0001F44D\U0001F3FD",
      "to the moon \U0001F9D1\u200D\U0001F680 and back \U0001F9D1\u200D\U0001F680\U0001F9D1\u200D\U0001F680 end",
      "\u0915\u093F \u0915\u094D\u0937\u093F \u0915\u093F\u0915\u093F\u0915\u093F "
      "\u0915\u094D\u0937\u093F\u0915\u094D\u0937\u093F \u0915\u093F",
      "a word longer than any row: " + std::string(90, 'w') + " and https://example.com/" + std::string(60, 'p'),
  };
  for (const std::string& text : texts) {
    for (int width = 8; width <= 40; ++width) {
      for (const char* kind : {"assistant", "tools", "user"}) {
        const std::string out = renderSegment(kind, text, width, renderMarkdown);
        for (const std::string& row : base::Split(out, "\n")) {
          EXPECT_LE(term::StringWidth(row), width) << kind << " at " << width << ": " << term::Strip(row);
        }
        EXPECT_EQ(out.find("\U0001F44D \U0001F3FD"), std::string::npos) << kind << " at " << width;
      }
    }
  }
}

}  // namespace
}  // namespace mivra::tui

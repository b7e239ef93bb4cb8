// A Markdown segment drawn while it grows gives, at every length, what
// drawing it whole gives.

#include "tui/segment_stream.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "tui/chat_content.h"
#include "tui/segment_render.h"
#include "tui/styles.h"

namespace mivra::tui {
namespace {

// Texts where a line's finishing steps could depend on its neighbours:
// pictographs and joiners, "\." kept, escape sequences from the model,
// blank lines at the end, code and tables, and private-use characters that
// arrive after the backslash's first stand-in was chosen.
std::vector<std::string> segmentTexts() {
  return {
      "Intro 🚀text and \\. kept\n\n# Title ⭐\n\n- item 👨\u200D💻 one\n- two\n\n```\ncode \\. 😀\n```\n\nend\n\n\n",
      "para \x1b[31mred\x1b]0;title\x07 and\nmore\x1b[\n\n| a | b |\n|---|---|\n| ✅ | 2 |\n\n> quote 🎉\n\nafter",
      base::Repeat("Line of words that wraps around the narrow column 😀\n\n", 6) + "***\n\ntail",
      "path C:\\. here\n\nthen \uE100 and \uE101 arrive, \\. again\n\n`\uE102 \\.`\n",
      // A definition after blocks whose text the stream let go: the whole
      // is rendered again, the use above it resolved.
      "One \\. 🚀 [ref] up here.\n\nTwo.\n\n- three\n\nFour.\n\n[ref]: https://x.io/a\n\nafter [ref]\n",
  };
}

TEST(MarkdownSegmentStreamTest, EveryPrefixDrawsAsTheWholeSegment) {
  for (bool dark : {true, false}) {
    applyTheme(dark);
    for (const std::string& text : segmentTexts()) {
      for (int width : {16, 60}) {
        markdownSegmentStream stream;
        for (size_t k = 0; k <= text.size(); ++k) {
          std::string_view prefix = std::string_view(text).substr(0, k);
          ASSERT_EQ(stream.Render("assistant", prefix, width), renderSegment("assistant", prefix, width, renderMarkdown))
              << "width " << width << ", prefix:\n" << prefix;
        }
      }
    }
  }
  applyTheme(true);
}

// Long blocks keep their finished rows from one frame to the next, and a
// long line is prepared in pieces; the segment still draws as a whole at
// every length compared.
TEST(MarkdownSegmentStreamTest, LongBlocksDrawAsTheWholeSegment) {
  std::string code = "Here is the file:\n\n```\n";
  for (int i = 0; code.size() < (10 << 10); ++i) {
    code += "for x in items[" + std::to_string(i) + ":]:\n\tif x[0]: print(x, \"😀 \\.\")\n\n";
  }
  code += "```\n\nDone.\n";
  std::string line = "Start";
  for (int i = 0; line.size() < (10 << 10); ++i) {
    if (i == 700) line += " \x1b[31mred\x1b[0m";
    line += i % 50 == 0 ? " then\\.😀x and \uE100" : " word" + std::to_string(i) + "abc";
  }
  // Highlighted, in chunks cut before functions.
  std::string py = "```python\n";
  for (int i = 0; py.size() < (4 << 10); ++i) {
    py += "def f" + std::to_string(i) + "(items):\n    \"\"\"😀 \\.\n\nx = 1\n\"\"\"\n\treturn items[1:]\n\n";
  }
  py += "```\n\nDone.\n";
  for (const std::string& text : {code, line + "\n\nDone.\n", py}) {
    markdownSegmentStream stream;
    for (size_t k = 0; k <= text.size(); ++k) {
      if (k % 7 != 0 && k + 300 < text.size()) continue;
      std::string_view prefix = std::string_view(text).substr(0, k);
      std::string got = stream.Render("assistant", prefix, 40);
      if (k % 211 != 0 && k + 300 < text.size()) continue;
      ASSERT_EQ(got, renderSegment("assistant", prefix, 40, renderMarkdown)) << "prefix:\n" << prefix;
    }
  }
}

// Reasoning is drawn line by line as it arrives: wrapped, padded and empty
// lines, tabs, pictographs and escape sequences from the model.
TEST(ThinkingSegmentStreamTest, EveryPrefixDrawsAsTheWholeSegment) {
  const std::string text =
      "Let me think about the wrapping of this rather long line of reasoning 🤔\n\n\tindented\x1b[31m red\n"
      "\n\nshort\n👨\u200D💻 joined and ⭐ star\n\n";
  for (int width : {12, 50}) {
    thinkingSegmentStream stream;
    for (size_t k = 0; k <= text.size(); ++k) {
      std::string_view prefix = std::string_view(text).substr(0, k);
      ASSERT_EQ(stream.Render("thinking", prefix, width), renderSegment("thinking", prefix, width, renderMarkdown))
          << "width " << width << ", prefix:\n" << prefix;
    }
  }
}

// The transcript keeps one stream per growing segment; a theme change drops
// what it kept.
TEST(MarkdownSegmentStreamTest, TranscriptDrawsGrowingSegmentsAsWhole) {
  chatLog log;
  log.Open("user", "question");
  const std::string answer = segmentTexts()[0];
  for (size_t k = 0; k < answer.size(); k += 7) {
    log.Append(answer.substr(k, 7));
    ASSERT_EQ(renderChatBaseContent(log, 50, ChatExtras(), MarkdownFn()),
              renderChatBaseContent(log, 50, ChatExtras(), renderMarkdown));
  }
  applyTheme(false);
  log.InvalidateRender();
  EXPECT_EQ(renderChatBaseContent(log, 50, ChatExtras(), MarkdownFn()),
            renderChatBaseContent(log, 50, ChatExtras(), renderMarkdown));
  applyTheme(true);
}

}  // namespace
}  // namespace mivra::tui

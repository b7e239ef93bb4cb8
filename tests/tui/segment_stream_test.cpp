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

#include <gtest/gtest.h>

#include "term/ansi.h"
#include "term/layout.h"
#include "term/markdown.h"
#include "term/width.h"

namespace mivra::term {
namespace {

const char* kSample =
    "# Title :rocket:\n"
    "\n"
    "Some *emphasis*, **strong**, ~~gone~~ and `code` with a [link](http://x.io) and http://auto.io.\n"
    "\n"
    "> quoted text\n"
    "\n"
    "- one\n"
    "- two\n"
    "  - nested\n"
    "- [x] done\n"
    "- [ ] todo\n"
    "\n"
    "1. first\n"
    "2. second\n"
    "\n"
    "---\n"
    "\n"
    "| Name | Size |\n"
    "|------|-----:|\n"
    "| a.txt | 10 |\n"
    "| 中文 | 200 |\n";

TEST(TermMarkdown, RendersBlocksAtTwoWidths) {
  std::string wide = Strip(RenderMarkdown(kSample, 60));
  EXPECT_EQ(wide,
            "# Title 🚀\n"
            "\n"
            "Some emphasis, strong, gone and code with a link\n"
            "(http://x.io) and http://auto.io.\n"
            "\n"
            "│ quoted text\n"
            "\n"
            "• one\n"
            "• two\n"
            "  • nested\n"
            "• [✓] done\n"
            "• [ ] todo\n"
            "\n"
            "1. first\n"
            "2. second\n"
            "\n"
            "────────────────────────────────────────────────────────────\n"
            "\n"
            "Name  │ Size\n"
            "──────┼─────\n"
            "a.txt │ 10  \n"
            "中文  │ 200 ");
  std::string narrow = RenderMarkdown(kSample, 20);
  for (const auto& line : SplitLines(narrow)) EXPECT_LE(StringWidth(line), 20) << line;
  EXPECT_NE(Strip(narrow).find("Some emphasis,\nstrong, gone and\ncode with a link\n"), std::string::npos)
      << Strip(narrow);
}

TEST(TermMarkdown, StylesInlineElements) {
  std::string out = RenderMarkdown("**b** *i* `c` ~~s~~", 40);
  EXPECT_NE(out.find("\x1b[1mb\x1b[0m"), std::string::npos);
  EXPECT_NE(out.find("\x1b[3mi\x1b[0m"), std::string::npos);
  EXPECT_NE(out.find("\x1b[38;5;209mc\x1b[0m"), std::string::npos);
  EXPECT_NE(out.find("\x1b[9ms\x1b[0m"), std::string::npos);
}

TEST(TermMarkdown, HighlightsCodeBlocks) {
  struct Case {
    const char* fence;
    const char* code;
    const char* word;
    int color;
  } cases[] = {
      {"python", "def f():\n    return 1", "def", MarkdownStyle().keyword},
      {"go", "package main\n// note", "// note", MarkdownStyle().comment},
      {"ts", "const s: string = \"hi\";", "\"hi\"", MarkdownStyle().string},
      {"rust", "fn main() { let x = 5; }", "fn", MarkdownStyle().keyword},
  };
  for (const auto& c : cases) {
    std::string md = std::string("```") + c.fence + "\n" + c.code + "\n```\n";
    std::string out = RenderMarkdown(md, 60);
    std::string want = "\x1b[38;5;" + std::to_string(c.color) + "m" + c.word;
    EXPECT_NE(out.find(want), std::string::npos) << c.fence << ": " << testing::PrintToString(out);
    EXPECT_EQ(Strip(out).substr(0, 2), "  ");  // code is indented
  }
  // Unknown languages and escape sequences inside code stay plain text.
  EXPECT_EQ(RenderMarkdown("```klingon\nqapla'\x1b[2J\n```", 40), "  qapla'");
}

TEST(TermMarkdown, LongCodeLinesAreCutIntoRowsNotReflowed) {
  std::string out = Strip(RenderMarkdown("```\nabcdefghij klm\n```", 8));
  EXPECT_EQ(out, "  abcdef\n  ghij k\n  lm");
}

}  // namespace
}  // namespace mivra::term

#include <gtest/gtest.h>

#include "base/text.h"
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
    // The first use of a grammar builds its query, which a loaded machine may
    // not finish within the render's time budget; colours are checked after it.
    (void)RenderMarkdown(md, 60);
    std::string out = RenderMarkdown(md, 60);
    std::string want = "\x1b[38;5;" + std::to_string(c.color) + "m" + c.word;
    EXPECT_NE(out.find(want), std::string::npos) << c.fence << ": " << ::testing::PrintToString(out);
    EXPECT_EQ(Strip(out).substr(0, 2), "  ");  // code is indented
  }
  // Unknown languages and escape sequences inside code stay plain text.
  EXPECT_EQ(RenderMarkdown("```klingon\nqapla'\x1b[2J\n```", 40), "  qapla'");
}

TEST(TermMarkdown, LongCodeLinesAreCutIntoRowsNotReflowed) {
  std::string out = Strip(RenderMarkdown("```\nabcdefghij klm\n```", 8));
  EXPECT_EQ(out, "  abcdef\n  ghij k\n  lm");
}

TEST(TermMarkdown, NestedStylesAreWrittenWhereTheyChange) {
  struct Case {
    const char* md;
    const char* want;
  } cases[] = {
      {"**bold *it* more**", "\x1b[1mbold \x1b[3mit\x1b[0m\x1b[1m more\x1b[0m"},
      {"**a `c` b**", "\x1b[1ma \x1b[38;5;209mc\x1b[0m\x1b[1m b\x1b[0m"},
      {"[t](http://u.io) x", "\x1b[4;38;5;75mt\x1b[0m \x1b[38;5;243m(http://u.io)\x1b[0m x"},
      {"*a  \nb*", "\x1b[3ma\x1b[0m\n\x1b[3mb\x1b[0m"},
      {"![*alt*](p.png)", "\x1b[38;5;243m[image: alt] (p.png)\x1b[0m"},
  };
  for (const auto& c : cases) EXPECT_EQ(RenderMarkdown(c.md, 40), c.want) << c.md;
}

// Each kind of bare link is found, whatever else the text holds or lacks.
TEST(TermMarkdown, BareLinksOfEveryKindAreLinked) {
  struct Case {
    const char* md;
    const char* link;   // shown in the link's style
    const char* after;  // plain text that follows it
  } cases[] = {
      {"see https://x.io/a now", "https://x.io/a", " now"},
      {"see www.x.io now", "www.x.io", " (http://www.x.io) now"},
      {"mail me@x.io now", "me@x.io", " now"},
      {"| a |\n|---|\n| www.x.io |", "www.x.io", " (http://www.x.io)"},
  };
  for (const auto& c : cases) {
    std::string out = RenderMarkdown(c.md, 60);
    EXPECT_NE(out.find(std::string("\x1b[4;38;5;75m") + c.link + "\x1b[0m"), std::string::npos) << ::testing::PrintToString(out);
    EXPECT_NE(Strip(out).find(std::string(c.link) + c.after), std::string::npos) << ::testing::PrintToString(out);
  }
}

TEST(TermMarkdown, LooseListsAndQuotesPrefixEveryLine) {
  EXPECT_EQ(Strip(RenderMarkdown("- a\n\n  > q1\n  >\n  > q2\n- \n\n3. x\n4. y\n", 40)),
            "• a\n"
            "  \n"
            "  │ q1\n"
            "  │ \n"
            "  │ q2\n"
            "\n"
            "• \n"
            "\n"
            "3. x\n"
            "4. y");
}

// Model text can nest any construct thousands of levels deep. Rendering must
// neither overflow the stack nor grow faster than the input: past a depth
// the rest is shown flat, and styles are never re-applied per level.
TEST(TermMarkdown, DeepNestingStaysBoundedInDepthAndSize) {
  auto times = [](std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    const char* name;
    std::string md;
    const char* marker;  // per level in the rendered line of "end", "" for inlines
  } cases[] = {
      {"quotes", times(">", 30000) + " end", "│"},
      {"bullets", times("- ", 15000) + "end", "•"},
      {"ordered", times("1. ", 10000) + "end", "1."},
      {"quotes in lists", times("- > ", 7500) + "end", "│"},
      {"emphasis", times("*", 3000) + "end" + times("*", 3000), ""},
      {"strong and strikethrough", times("**~~", 1500) + "end" + times("~~**", 1500), ""},
      {"images", times("![", 3000) + "end" + times("](u)", 3000), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = RenderMarkdown(c.md, 80);
    EXPECT_LT(out.size(), 40 * c.md.size());
    std::string text = Strip(out);
    if (*c.marker == 0) {
      EXPECT_NE(base::ReplaceAll(text, "\n", "").find("end"), std::string::npos);
      continue;
    }
    std::string line;
    for (const auto& l : SplitLines(text)) {
      if (l.find("end") != std::string::npos) line = l;
    }
    ASSERT_FALSE(line.empty());
    size_t levels = 0;
    for (size_t p = line.find(c.marker); p != std::string::npos; p = line.find(c.marker, p + 1)) ++levels;
    EXPECT_GE(levels, 2u);
    EXPECT_LE(levels, 16u);
  }
}

TEST(TermMarkdown, PastTheNestingLimitDepthNoLongerShows) {
  for (std::string marker : {">", "- ", "1. ", "> - "}) {
    std::string shallow, deep;
    for (int i = 0; i < 20; ++i) shallow += marker;
    for (int i = 0; i < 5000; ++i) deep += marker;
    EXPECT_EQ(RenderMarkdown(deep + "x\n\n" + deep + "y", 60), RenderMarkdown(shallow + "x\n\n" + shallow + "y", 60))
        << marker;
  }
}

TEST(TermMarkdown, TablesWiderThanTheScreenKeepToTheWidth) {
  std::string head = "|", rule = "|";
  for (int c = 0; c < 100; ++c) {
    head += " h" + std::to_string(c) + " |";
    rule += "---|";
  }
  std::string out = RenderMarkdown(head + "\n" + rule + "\n| a |\n", 40);
  for (const auto& line : SplitLines(out)) EXPECT_LE(StringWidth(line), 40) << line;
  std::string header = Strip(SplitLines(out)[0]);
  EXPECT_GE(header.size() - base::ReplaceAll(header, "│", "").size(), 2 * std::string("│").size()) << header;
}

std::string Times(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Runs of openers far longer than any real text uses are shown as the
// characters written; shorter runs and code keep their usual rendering.
TEST(TermMarkdown, OverlongDelimiterRunsShowAsWritten) {
  struct Case {
    std::string md;
    std::string want;  // plain text of the rendering
  } cases[] = {
      {Times("*", 40) + "a" + Times("*", 40), Times("*", 40) + "a" + Times("*", 40)},
      {Times("_", 40) + "a" + Times("_", 40), Times("_", 40) + "a" + Times("_", 40)},
      {Times("*_~~**", 8) + "a" + Times("**~~_*", 8), Times("*_~~**", 8) + "a" + Times("**~~_*", 8)},
      {Times("![", 20) + "a" + Times("](u)", 20), Times("![", 20) + "a" + Times("](u)", 20)},
      {"x " + Times("[", 50) + "y", "x " + Times("[", 50) + "y"},
      {"> a *b*\n\n" + Times("*", 40) + "c\n\n*d*", "│ a b\n\n" + Times("*", 40) + "c\n\nd"},
      // So are the brackets of a line holding hundreds of them.
      {Times("[*a*] ", 300), Times("[a] ", 299) + "[a]"},
      {Times("![a](u) ", 300), Times("![a](u) ", 299) + "![a](u)"},
      // The private-use characters the renderer could use are kept as they are.
      {"\xee\x80\xaa " + Times("*", 40) + "a", "\xee\x80\xaa " + Times("*", 40) + "a"},
      {"***a*** and " + Times("*", 32) + "b" + Times("*", 32), "a and b"},
      {"`" + Times("*", 40) + "`", Times("*", 40)},
      {"```\n" + Times("*", 40) + "\n```", "  " + Times("*", 40)},
      {"    " + Times("_", 40), "  " + Times("_", 40)},
  };
  for (const auto& c : cases) {
    std::string out = RenderMarkdown(c.md, 4000);
    EXPECT_EQ(Strip(out), c.want) << ::testing::PrintToString(c.md);
  }
  EXPECT_EQ(RenderMarkdown(Times("*", 40) + "a" + Times("*", 40), 200).find('\x1b'), std::string::npos);
  EXPECT_EQ(Strip(RenderMarkdown(Times("*", 40), 10)), Times("─", 10));  // still a rule
  // The literal run wraps like any other long word.
  EXPECT_EQ(Strip(RenderMarkdown(Times("[", 50), 20)), Times("[", 20) + "\n" + Times("[", 20) + "\n" + Times("[", 10));
}

// A table line of more columns than a screen could ever show is text.
TEST(TermMarkdown, TableOfTooManyColumnsShowsAsText) {
  std::string head = "|", rule = "|";
  for (int c = 0; c < 200; ++c) {
    head += "h|";
    rule += "-|";
  }
  std::string out = Strip(RenderMarkdown(head + "\n" + rule + "\n", 2000));
  EXPECT_EQ(out, head + " " + rule);
  EXPECT_EQ(out.find("│"), std::string::npos);
}

// The code blocks of one document share one highlighting budget: past it the
// remaining blocks are shown, plain.
TEST(TermMarkdown, CodeBlocksShareOneHighlightingBudget) {
  std::string big = "```python\n" + Times("x = 1\n", 6000) + "```\n\n";
  std::string md = "```python\ndef first(): pass\n```\n\n" + Times(big, 5) + "```python\ndef last(): pass\n```\n";
  // The budget is also one of time (50 ms a render), which a loaded machine
  // can take from any one render before its first block: the first block is
  // highlighted in some render of a few, the last in none.
  bool first_highlighted = false;
  for (int attempt = 0; attempt < 5 && !first_highlighted; ++attempt) {
    std::vector<std::string> lines = SplitLines(RenderMarkdown(md, 60));
    ASSERT_EQ(lines.size(), 2 + 5 * 6001 + 1);
    first_highlighted = lines.front().find("\x1b[") != std::string::npos;
    EXPECT_EQ(lines.back(), "  def last(): pass");
  }
  EXPECT_TRUE(first_highlighted);
}

TEST(TermMarkdown, HighlightCodeStripsControlSequences) {
  for (const char* lang : {"python", "klingon", ""}) {
    std::string out = HighlightCode("x = 1\x1b[2J\x1b]0;title\x07\n# done", lang, MarkdownStyle());
    EXPECT_EQ(Strip(out), "x = 1\n# done") << lang;
    EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << lang;
    EXPECT_EQ(out.find("\x1b]"), std::string::npos) << lang;
  }
}

}  // namespace
}  // namespace mivra::term

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "term/markdown_segments.h"
#include "tests/term/segment_limits.h"

namespace mivra::term::md {
namespace {

// Texts that put something that could reach across a cut next to each
// place where one may be made.
std::vector<std::string> texts() {
  return {
      base::Repeat("# heading *x*\nsome text\n", 6) + "# last",
      "1. one\n\n2. two\n\nText between\n\n3. three\n\n- a\n\n  b\n\nafter\n",
      "| a | b |\n|---|---|\n| 1 | 2 |\nrow\n# not a heading\nafter\n\nText\n",
      "> quote\nlazy line\n\nText\n\n    code\n\nText\n\nTitle\n=====\n\nMore\n---\n\n---\n\n***\n",
      base::Repeat("`x` **`y`** ", 20) + "\n\n" + base::Repeat("word ", 30),
      "*open " + base::Repeat("word `c` ", 10) + "close* " + base::Repeat("plain ", 10),
      base::Repeat("**a b c d e f g h i j k l m n o p q r s t** ", 4),
      base::Repeat("`a b c d e f g h i j` ", 5) + "`` a ` b ``",
      base::Repeat("snake_case_word and ~~gone for good~~ ", 6),
      base::Repeat("a `b c ``d e` ", 8) + "`",
      base::Repeat("***strong and emphasis*** **x *y** z* ", 5),
      "[a]: http://x.io\n\nText [a] and more\n\n# h\n\n" + base::Repeat("word ", 20),
      "<div>\n\nText\n\n# h\n</div>\n\n```\n# in code\n\nText\n```\n",
      base::Repeat("word ", 20) + "\ncontinued\n\n" + base::Repeat("word ", 20) + "  \n",
      "Text\n\n| a | b |\n|:--|--:|\n" + base::Repeat("| `x|y` | **b** \\| c |\n| 1 |\n|a|b|c|\n", 6) + "\n# after\n",
      "| a | b |\n|---|---|\n" + base::Repeat("| 1 | 2 |\n", 6) + "no pipe\n" + base::Repeat("| 3 | 4 |\n", 6),
      "| a |\n|---|---|\n" + base::Repeat("| 1 | 2 |\n", 12),
      "| a | b |\n|---|---|\n" + base::Repeat("| 1 | 2 |\n", 12) + "| last | row |",
  };
}

// The rendering never depends on where the text was cut.
TEST(TermMarkdownSegments, CutTextRendersAsTheWhole) {
  for (const std::string& text : texts()) {
    for (int width : {12, 80}) {
      EXPECT_EQ(RenderMarkdownWith(text, width, MarkdownStyle(), CutEverywhere()),
                RenderMarkdownWith(text, width, MarkdownStyle(), CutNowhere()))
          << "width " << width << ":\n" << text;
    }
  }
}

std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> out;
  for (const Segment& s : SplitSegments(text, CutEverywhere())) out.push_back(s.text);
  return out;
}

TEST(TermMarkdownSegments, CutsOnlyWhereEveryBlockHasEnded) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(pieces("# a\ntext\n# b\n"), (V{"# a\ntext\n", "# b\n"}));
  EXPECT_EQ(pieces("- a\n\nb\n\n---\n"), (V{"- a\n\n", "b\n\n", "---\n"}));
  // Not before list items, indented code, setext underlines, or a heading
  // that a table takes as a row.
  EXPECT_EQ(pieces("- a\n\n- b\n\n    c\nd\n---\n"), (V{"- a\n\n- b\n\n    c\nd\n---\n"}));
  EXPECT_EQ(pieces("| a |\n|---|\nx\n# h\n\n# i\n"), (V{"| a |\n|---|\nx\n# h\n\n", "# i\n"}));
  // Not at all where a definition, a fence or HTML may reach across.
  for (const char* whole : {"[a]: /u\n\n# h\n", "```\n\n# h\n```\n", "- <!--\n\n# h\n"}) {
    EXPECT_EQ(pieces(whole), V{whole});
  }
}

TEST(TermMarkdownSegments, LongParagraphLinesStandApart) {
  std::string line = base::Repeat("`x` **`y`** ", 10);
  std::string text = "# h\n\n" + line + "\n\nend\n";
  std::vector<Segment> segs = SplitSegments(text, CutEverywhere());
  ASSERT_GE(segs.size(), 3u);
  EXPECT_EQ(segs[1].kind, Segment::Kind::kParagraph);
  EXPECT_EQ(segs[1].text, line);
  EXPECT_EQ(segs.back().text, "end\n");
  // A line that runs on into the next, or holds what links or escapes are
  // made of, is left to the parser whole.
  for (std::string text : {line + "\nmore\n", line + "[a](b)", line + "\\*", line + "a:b"}) {
    for (const Segment& s : SplitSegments(text, CutEverywhere())) EXPECT_EQ(s.kind, Segment::Kind::kBlocks) << text;
  }
}

}  // namespace
}  // namespace mivra::term::md

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "term/markdown_stream.h"
#include "tests/term/segment_limits.h"

namespace mivra::term::md {
namespace {

// Texts whose blocks close, stay open or change kind as lines arrive:
// setext underlines and table delimiter rows that turn a paragraph into
// something else, lists and quotes taking lazy and indented lines, fences
// and HTML running over blank lines, a definition reaching back, emphasis
// and code spans over line ends, guarded runs, stand-in characters, CR line
// ends, highlighted code.
std::vector<std::string> growingTexts() {
  return {
      base::Repeat("# heading *x*\nsome text\n", 3) + "# last",
      "1. one\n\n2. two\n\nText between\n\n3. three\n\n- a\n\n  b\n\nafter\n- c\n",
      "Text\n| a | b |\n|---|---|\n| 1 | 2 |\nrow\n# not a heading\nafter\n\nText\n",
      "> quote\nlazy line\n\nText\n\n    code\n\nText\n\nTitle\n=====\n\nMore\n---\n\n---\n\n***\n",
      "*open\n\nword `c\nd` close* and **bold\nacross** lines\n\n_x_\n",
      "<div>\n\nText\n\n# h\n</div>\n\n```\n# in code\n\nText\n```\n\n~~~python\ndef f(x):\n    return x\n~~~\nafter\n",
      "Text [a] here\n\n# h\n\n[a]: http://x.io\n\nmore [a]\n",
      "- [ ] task\n- [x] done\n\n  para in item\n\n    code in item\n\n10. ten\n11. eleven\n\n* \n* b\n",
      "Para\n    not code\n\n" + base::Repeat("*", 40) + "x\n\n" + base::Repeat("[", 300) + "x\n\nend\n",
      "\uE000 held \uE001\n\n" + base::Repeat("_", 40) + "y\n\nnext\n",
      "one\r\ntwo\r\n\r\n# three\rfour\r\rfive\n",
      "```go\npackage main\n\nfunc main() {}\n```\n\n> - a\n>   b\n>\n> c\n\nd\n",
      "Term :smile: 😀 text\n\n***\n\n| x |\n|:-:|\n| `y|z` |\n\nplain www.example.com\n\n<b>inline</b>\n",
  };
}

// Every prefix, fed one byte longer each time as a stream delivers it,
// renders as the prefix does on its own, at widths that wrap and that do
// not; the beginning reported stable never changes.
TEST(TermMarkdownStream, EveryPrefixRendersAsTheWhole) {
  for (const std::string& text : growingTexts()) {
    for (int width : {12, 80}) {
      MarkdownStream stream;
      std::string stable_text;
      for (size_t k = 0; k <= text.size(); ++k) {
        std::string_view prefix = std::string_view(text).substr(0, k);
        size_t stable = 0;
        std::string got = stream.Render(prefix, width, MarkdownStyle(), &stable);
        ASSERT_EQ(got, RenderMarkdown(prefix, width)) << "width " << width << ", prefix:\n" << prefix;
        ASSERT_LE(stable, got.size());
        ASSERT_TRUE(got.starts_with(stable_text)) << "width " << width << ", prefix:\n" << prefix;
        stable_text = got.substr(0, stable);
      }
    }
  }
}

// A text rendered at one split point, then whole, renders as the whole:
// the closed blocks kept from the first call are the whole's.
TEST(TermMarkdownStream, AnySplitThenTheWholeRendersAsTheWhole) {
  for (const std::string& text : growingTexts()) {
    const std::string whole = RenderMarkdown(text, 20);
    for (size_t k = 0; k <= text.size(); ++k) {
      MarkdownStream stream;
      (void)stream.Render(std::string_view(text).substr(0, k), 20, MarkdownStyle());
      ASSERT_EQ(stream.Render(text, 20, MarkdownStyle()), whole) << "split at " << k << ":\n" << text;
    }
  }
}

// Texts large enough to be parsed in segments: every segment boundary is a
// place a later render may start from.
TEST(TermMarkdownStream, SegmentedTextsRenderAsTheWhole) {
  std::vector<std::string> big = growingTexts();
  big.push_back(base::Repeat("**a b c d e f g h i j k l m n o p q r s t** ", 4) + "\n\n# h\n\nend");
  big.push_back("| a | b |\n|---|---|\n" + base::Repeat("| 1 | 2 |\n", 8) + "\nText\n\n" +
                base::Repeat("| c |\n", 3));
  for (const std::string& text : big) {
    MarkdownStream stream;
    for (size_t k = 0; k <= text.size(); k += 3) {
      std::string_view prefix = std::string_view(text).substr(0, k);
      ASSERT_EQ(RenderStreamWith(stream, prefix, 16, MarkdownStyle(), CutEverywhere()),
                RenderMarkdownWith(prefix, 16, MarkdownStyle(), CutNowhere()))
          << "prefix:\n" << prefix;
    }
  }
}

// A narrower width, another style or a text that is not a continuation
// starts again rather than reusing blocks rendered for something else.
TEST(TermMarkdownStream, OtherWidthStyleOrTextStartsAgain) {
  const std::string a = "# one\n\ntwo *x*\n\nthree\n";
  const std::string b = "# uno\n\ntwo *x*\n\nthree\n";
  MarkdownStream stream;
  size_t stable = 0;
  ASSERT_EQ(stream.Render(a, 40, MarkdownStyle(), &stable), RenderMarkdown(a, 40));
  EXPECT_GT(stable, 0u);
  EXPECT_EQ(stream.Render(a, 6, MarkdownStyle()), RenderMarkdown(a, 6));
  EXPECT_EQ(stream.Render(a, 6, MarkdownStyle::Light()), RenderMarkdown(a, 6, MarkdownStyle::Light()));
  EXPECT_EQ(stream.Render(b, 6, MarkdownStyle::Light()), RenderMarkdown(b, 6, MarkdownStyle::Light()));
}

}  // namespace
}  // namespace mivra::term::md

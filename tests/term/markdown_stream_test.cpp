#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "syntax/highlight.h"
#include "term/highlight_code.h"
#include "term/markdown_open_block.h"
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

// Code the way a model writes a whole file: lines of slices and indexes,
// blank lines (also several, and at the end while the block is open),
// tabs, lines wider than the column, a line that only looks like a fence.
std::string codeLines(size_t bytes) {
  std::string out;
  for (int i = 0; out.size() < bytes; ++i) {
    const std::string n = std::to_string(i);
    out += "def f" + n + "(items):\n\tfor x in items[1:]:\n        if x[0]: return x[" + n + ":]\n\n";
    if (i % 5 == 0) out += "\n\n    ```not a close " + std::string(40, 'w') + "\n";
  }
  return out;
}

// Base64-like text without spaces.
std::string base64(size_t bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out(bytes, 'A');
  for (size_t k = 0; k < bytes; ++k) out[k] = kAlphabet[(k * 7 + k / 64) % 64];
  return out;
}

// Long open blocks keep the rows that can no longer change; the text
// arrives byte by byte, and every prefix checked renders as on its own.
constexpr const char* kPythonStrings =
    "x = 1\ns = \"\"\"doc if\nfor x in y: return 2\n\"\"\" + 'a'\ndef f(a):\n    return a\n";
constexpr const char* kCComments = "int a = 1;\n/* note\nint b = 2; return 0;\n*/ int c;\nchar *s = \"/*\";\n";
constexpr const char* kJsTemplates = "let t = `a ${b + 1}\nif (x) return 2;\n` + 'c';\nfunction g() { return 3; }\n";

TEST(TermMarkdownStream, LongOpenBlocksRenderAsTheWhole) {
  struct Case {
    const char* name;
    std::string text;
    size_t stride;  // of the prefixes compared with the whole (and the last ones); all are streamed
  };
  std::string spans;
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    spans += "Line " + n + " has *emphasis that\ncontinues* and `a code\nspan` and [a link\nover lines](http://x.io/" + n +
             ") and words\nthat wrap at the column edge.\n";
    if (i % 9 == 0) spans += "A hard  \nbreak, a back\\\nslash and <b\nclass=\"x\">html</b>.\n";
  }
  const Case cases[] = {
      {"plain code block, closed, then more blocks",
       "Intro\n\n```\n" + codeLines(1500) + "```\n\nafter *the* block\n\n- item\n", 5},
      {"highlighted, then a definition", "```python\n" + codeLines(1000) + "````\nText [a]\n\n[a]: http://x.io\n", 5},
      {"tilde fence, a longer close, carriage returns after it",
       "~~~~ text\n" + codeLines(1000) + "~~~\nstill code\n~~~~~\r\nnext\r\n", 5},
      {"paragraph with spans over lines, then a setext underline", spans + "Underlined at last\n---\n\nnext\n", 5},
      {"paragraph, a blank line, then paragraphs that begin with a letter",
       base::Repeat("words in a row of text\n", 30) + "\nnext paragraph\nof two lines\n\nlast\n", 5},
      {"paragraph whose last line becomes a table header",
       base::Repeat("words in a row of text\n", 30) + "| a | b |\n|---|---|\n| 1 | 2 |\n\nafter\n", 5},
      {"one long line, an address within it, a tab, then a heading",
       "Start " + base64(1500) + " then" + base64(1100) + "@mail.example.com and\tmore " + base64(1200) + "\n\n# after\n",
       5},
      {"one long line that becomes a heading", "Start " + base64(1500) + "\n===\n\nnext\n", 5},
      // Wide characters meet the column's edge at an odd width.
      {"one long line of wide characters between letters",
       "Start " + base::Repeat("ab漢字cd1", 200) + base::Repeat("x中", 300) + "\n\nnext\n", 5},
      {"paragraph and a long line naming a definition that comes later",
       base::Repeat("words [a] in a row\n", 20) + "Go " + base64(1500) + " to [a]\n\n[a]: http://x.io\n\nafter\n", 5},
      // Lines whose colours the text after them decides: a string or
      // comment opened and closed lines later, an open one at the end.
      {"python, triple-quoted strings over lines", "```python\n" + base::Repeat(kPythonStrings, 3) + "s = '''open\n", 1},
      {"c, block comments over lines", "```c\n" + base::Repeat(kCComments, 3) + "/* open\nint d;\n", 1},
      {"javascript, template literals over lines", "```js\n" + base::Repeat(kJsTemplates, 3) + "s = `open\n", 1},
  };
  SegmentLimits limits = CutNowhere();
  limits.code_step = 16;
  limits.paragraph_step = 16;
  for (const Case& c : cases) {
    for (int width : {30, 7}) {
      MarkdownStream stream;
      std::string stable_text;
      for (size_t k = 0; k <= c.text.size(); ++k) {
        std::string_view prefix = std::string_view(c.text).substr(0, k);
        size_t stable = 0;
        std::string got = RenderStreamWith(stream, prefix, width, MarkdownStyle(), limits, &stable);
        // Kept rows of a paragraph go when a line turns it into a heading
        // or table; nothing else may change them.
        const std::string_view line = prefix.substr(prefix.rfind('\n') + 1);
        EXPECT_TRUE(got.starts_with(stable_text) || TailReachesBack(line, false)) << c.name << ", prefix:\n" << prefix;
        stable_text = got.substr(0, stable);
        if (k % c.stride != 0 && k + 300 < c.text.size()) continue;
        ASSERT_EQ(got, RenderMarkdownWith(prefix, width, MarkdownStyle(), CutNowhere()))
            << c.name << ", width " << width << ", prefix:\n" << prefix;
      }
    }
  }
}

// A long open paragraph first seen whole (an answer drawn in one piece, a
// frame after a stall) has its head kept without the whole rendered to
// check it against: the first frame at any length, and those after it,
// render as the whole.
TEST(TermMarkdownStream, LongParagraphsFirstSeenWholeRenderAsTheWhole) {
  std::string spans;
  for (int i = 0; i < 12; ++i) {
    spans += "Line " + std::to_string(i) +
             " has *emphasis that\ncontinues* and `a code\nspan` and [a link\nover lines](http://x.io) and words\n";
  }
  const std::string texts[] = {
      spans + "Underlined at last\n---\n\nnext\n",
      base::Repeat("words in a row of text\n", 30) + "| a | b |\n|---|---|\n| 1 | 2 |\n\nafter\n",
      "Open *emphasis " + base::Repeat("that goes on\n", 60) + "and closes* here\n\nafter\n",
      "Start " + base64(1500) + " then" + base64(200) + "@mail.example.com and\tmore " + base64(300) + "\n\n# after\n",
      "Start " + base64(1500) + " see www.example.com then " + base64(100) + "\n===\n\nnext\n",
  };
  SegmentLimits limits = CutNowhere();
  limits.code_step = 16;
  limits.paragraph_step = 16;
  for (const std::string& text : texts) {
    for (size_t k = 200; k < text.size(); k += 97) {
      MarkdownStream stream;
      for (size_t n = k; n < std::min(k + 40, text.size() + 1); ++n) {
        std::string_view prefix = std::string_view(text).substr(0, n);
        ASSERT_EQ(RenderStreamWith(stream, prefix, 30, MarkdownStyle(), limits),
                  RenderMarkdownWith(prefix, 30, MarkdownStyle(), CutNowhere()))
            << "first seen at " << k << ", prefix:\n" << prefix;
      }
    }
  }
}

// Frames that bring many bytes at once: a long line is cut within itself
// only where no word reaches back over the cut, the words that arrived with
// the cut included, so an address, a "www." link or a scheme that the
// letters before the cut begin renders as within the whole line. Every
// stride of frames is tried, so that some cut falls inside each word.
TEST(TermMarkdownStream, LongLineCutsKeepWordsThatReachBackWhole) {
  const std::string words[] = {
      std::string(120, 'q') + "@mail.example.com",
      "www.example.com",
      "https://example.com/" + std::string(40, 'p'),
  };
  SegmentLimits limits = CutNowhere();
  limits.paragraph_step = 16;
  for (const std::string& word : words) {
    const std::string text = "Start " + base64(1100) + " see " + word + " then " + base64(200) + "\n\nnext\n";
    for (size_t stride = 1; stride <= 40; ++stride) {
      MarkdownStream stream;
      for (size_t k = 1100; k < text.size() + stride; k += stride) {
        std::string_view prefix = std::string_view(text).substr(0, std::min(k, text.size()));
        ASSERT_EQ(RenderStreamWith(stream, prefix, 30, MarkdownStyle(), limits),
                  RenderMarkdownWith(prefix, 30, MarkdownStyle(), CutNowhere()))
            << "stride " << stride << ", prefix:\n" << prefix;
      }
    }
  }
}

// A highlighted code block is cut into chunks parsed apart (small ones
// here): the rows before the last chunk are kept while it grows, and every
// prefix renders as on its own. Places to cut inside a string, a comment or
// an open bracket are passed over, a chunk that does not parse cleanly goes
// on to twice its length, and a closing string recolours what came before
// it within its chunk; control sequences and tabs are within lines.
TEST(TermMarkdownStream, ChunkedCodeRendersAsTheWholeOnEveryPrefix) {
  const std::string py =
      "def a(x):\n    return x[1:]  # one\n\n@wrap\ndef b():\n    s = \"\"\"doc\n\nclass NotCode:\n\"\"\"\n\n"
      "x = [1,\n\n2]\n\nclass C:\n    def m(self):\n\tpass\n\n\nfor i in \x1b[31mrange\x1b[0m(3):\n    print(i)\n\n"
      "t = '''open\n\nz = 1\n";
  const std::string c =
      "int a = 1;\n\n/* note\n\nint b = 2;\n*/ int c;\n\nvoid f(void) {\n  g();\n\n}\n\nchar *s = \"x\";\n";
  const std::string js = "let a = 1;\n\nlet t = `x ${a}\n\nif (x) y();\n` + 'c';\n\nfunction g() { return 3; }\n";
  std::string sections;
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    sections += "### Step " + n + "\n\nSkip the header row:\n\n```python\nfor x in items[1:]:\n    if x[0]:\n"
                "        rows.append(x[" + n + ":])\n\nprint(rows[-1][:3])\n```\n\n";
  }
  const std::string texts[] = {
      "```python\n" + py,
      "~~~c\n" + c + "~~~\nafter\n",
      "Intro\n\n```js\n" + js + "```\n\n- item\n",
      sections,
  };
  SegmentLimits limits = CutNowhere();
  limits.code_step = 16;
  limits.code_chunk = 12;
  for (const std::string& text : texts) {
    for (int width : {30, 7}) {
      MarkdownStream stream;
      std::string stable_text;
      for (size_t k = 0; k <= text.size(); ++k) {
        std::string_view prefix = std::string_view(text).substr(0, k);
        size_t stable = 0;
        std::string got = RenderStreamWith(stream, prefix, width, MarkdownStyle(), limits, &stable);
        ASSERT_EQ(got, RenderMarkdownWith(prefix, width, MarkdownStyle(), limits))
            << "width " << width << ", prefix:\n" << prefix;
        ASSERT_TRUE(got.starts_with(stable_text)) << "width " << width << ", prefix:\n" << prefix;
        stable_text = got.substr(0, stable);
      }
    }
  }
  // The first text is one open block: what is kept of it are the rows of
  // its finished chunks.
  MarkdownStream stream;
  size_t stable = 0;
  for (size_t k = 0; k <= texts[0].size(); ++k) {
    (void)RenderStreamWith(stream, std::string_view(texts[0]).substr(0, k), 30, MarkdownStyle(), limits, &stable);
  }
  EXPECT_GT(stable, 0u);
}

// At the usual sizes, through Render: a block past the highlighted bytes,
// whose chunks and then its plain rows are kept, and an answer of many
// small blocks that spends the whole highlighting budget. Renders of one
// text are the same however long highlighting takes, so the streamed end
// is the whole render.
TEST(TermMarkdownStream, HighlightingBudgetsRenderAsTheWhole) {
  std::string block = "```python\n";
  for (int i = 0; block.size() < 40 << 10; ++i) {
    const std::string n = std::to_string(i);
    block += "def handle_" + n + "(items):\n    \"\"\"Item " + n + ".\n\nclass X:\n\"\"\"\n    return [x for x in items[1:] if x]\n\n";
  }
  block += "```\n\nafter\n";
  std::string many;
  std::vector<size_t> ends;  // of the sections
  size_t spent = 0;
  size_t edge = 0;  // the section in which the budget runs out
  for (int i = 0; edge == 0 || ends.size() < edge + 3; ++i) {
    const std::string n = std::to_string(i);
    const std::string body = "for x in items[1:]:\n    if x[0]:\n        rows.append(x[" + n + ":])";
    many += "### Step " + n + "\n\n```python\n" + body + "\n```\n\n";
    spent += std::max(body.size(), kLeastHighlightCost);
    if (edge == 0 && spent >= HighlightBudget::Fresh().bytes) edge = ends.size();
    ends.push_back(many.size());
  }
  struct Case {
    const std::string* text;
    size_t piece;
    std::vector<size_t> checked;  // prefix lengths compared with the whole, ascending
  };
  std::vector<size_t> around_window;
  for (size_t k = 2000; k < syntax::kMaxHighlightBytes - 400; k += 4999) around_window.push_back(k);
  for (size_t k = syntax::kMaxHighlightBytes - 400; k < syntax::kMaxHighlightBytes + 400; k += 37) {
    around_window.push_back(k);
  }
  std::vector<size_t> around_edge;
  for (size_t i = edge - 2; i < edge + 3; ++i) around_edge.push_back(ends[i]);
  const Case cases[] = {{&block, 7, around_window}, {&many, 61, around_edge}};
  for (const Case& c : cases) {
    MarkdownStream stream;
    std::vector<size_t> lengths;
    for (size_t k = 0; k < c.text->size(); k += c.piece) lengths.push_back(k);
    lengths.insert(lengths.end(), c.checked.begin(), c.checked.end());
    std::sort(lengths.begin(), lengths.end());
    lengths.push_back(c.text->size());
    for (size_t k : lengths) {
      std::string_view prefix = std::string_view(*c.text).substr(0, k);
      std::string got = stream.Render(prefix, 40, MarkdownStyle());
      if (k != c.text->size() && !std::binary_search(c.checked.begin(), c.checked.end(), k)) continue;
      ASSERT_EQ(got, RenderMarkdown(prefix, 40)) << "prefix of " << k << " bytes";
    }
  }
}

// Only a "]:" where a definition can start makes the text render whole
// (nothing kept); in code, or inside a line, it is text like any other.
TEST(TermMarkdownStream, OnlyDefinitionsRenderWhole) {
  struct Case {
    std::string text;
    bool whole;
  };
  const Case cases[] = {
      {"# Slices\n\n```python\nfor x in items[1:]:\n    if x[0]:\n[a]: b\n```\n\nend\n\nmore\n", false},
      {"# Go\n\nUse `s[i:]` and a[1]: it is fine,\nx[2]: too.\n\nend\n\nmore\n", false},
      {"# Text\n\nsee [a] and [b]:\n\nend\n\nmore\n", false},
      {"# Defs\n\n[a]: http://x.io\n\nend\n\nmore\n", true},
      {"# In a list\n\n- item\n\n  [a]:\n  http://x.io\n\nend\n\nmore\n", true},
      {"# Label over lines\n\n> [a\n> b]: /u\n\nend\n\nmore\n", true},
  };
  for (const Case& c : cases) {
    MarkdownStream stream;
    size_t stable = 0;
    std::string got;
    for (size_t k = 0; k <= c.text.size(); ++k) {
      std::string_view prefix = std::string_view(c.text).substr(0, k);
      got = stream.Render(prefix, 40, MarkdownStyle(), &stable);
      ASSERT_EQ(got, RenderMarkdown(prefix, 40)) << "prefix:\n" << prefix;
    }
    EXPECT_EQ(stable == 0, c.whole) << c.text;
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

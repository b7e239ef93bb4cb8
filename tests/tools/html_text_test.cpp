/*
 * Feeds short HTML strings to an entity decoder, a main-text extractor and a one-line cleaner, and
 * compares the exact text that comes back. The extractor and the cleaner both drop tags and decode
 * entities, but the extractor keeps line structure while the cleaner flattens its input to one
 * line.
 */
#include "tools/html_text.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "tools/html_entities.h"

namespace mivra::tools {
namespace {

// Zero, the surrogate D800 and numbers beyond 10FFFF decode to U+FFFD, while 150 (0x96) gives an
// en dash.
TEST(HtmlEntities, DecodesNamedNumericAndLegacyForms) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"a &amp; b &lt;c&gt; &quot;d&quot; &#39;e&#39;", "a & b <c> \"d\" 'e'"},
      {"&eacute;&Eacute;&hellip;&nbsp;|", "éÉ…\u00a0|"},
      {"&#20013;&#x6587;&#X6587;", "中文文"},
      {"&#128512;", "😀"},
      {"&NotEqualTilde;", "≂̸"},  // two code points
      {"&amp &copy 2024", "& © 2024"},
      {"&notit; &ampx", "¬it; &x"},                // legacy names run into the text
      {"&unknown; &; & &# &#x; &#xZ", "&unknown; &; & &# &#x; &#xZ"},  // kept as written
      {"&#0;&#xD800;&#x110000;&#99999999999;", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"&#x80;&#150;", "€–"},  // what pages mean by the C1 range
      {"no references", "no references"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeHTMLEntities(c.in), c.want) << c.in;
  }
}

TEST(ExtractMainText, DropsFurnitureAndKeepsTheMainElement) {
  const std::string page = R"(<html><head><title>T</title><style>body{color:red}</style>
<SCRIPT type="x">var a = "<p>not text</p>";</SCRIPT></head>
<body><nav><a href="/">Home</a></nav><header>Site header</header>
<main id="m"><h1>Title &amp; more</h1><p>First   paragraph	with tabs.</p>
<ul><li>one</li><li>two</li></ul><div>line<br/>break</div>


<p>Last&nbsp;one</p><form><input name="q"></form><svg><text>icon</text></svg></main>
<footer>Footer</footer><aside>Aside</aside></body></html>)";
  // Headings and paragraphs are set off by a blank line, list items and br by a single break.
  // Blanks and tabs shrink to one space, but the no-break space survives.
  const std::string got = extractMainText(page);
  EXPECT_EQ(got,
            "Title & more\n\nFirst paragraph with tabs.\n\none\ntwo\nline\nbreak\n\nLast\u00a0one");
}

TEST(ExtractMainText, FallsBackToBodyThenToTheWholeText) {
  // With a body, the text after its closing tag is dropped.
  EXPECT_EQ(extractMainText("<html><body class=x><p>In body</p></body></html>outside"), "In body");
  EXPECT_EQ(extractMainText("just <b>text</b>\n\n\n\nmore"), "just text\n\nmore");
  // The first main or article wins, and its closing name need not agree.
  EXPECT_EQ(extractMainText("<body>b<article>A</main><main>M</main></body>"), "A");
}

TEST(ExtractMainText, AlwaysGivesValidUTF8) {
  // 0xe9 lacks its continuation bytes and 0xff is never valid, so each becomes one U+FFFD.
  const std::string got = extractMainText("<p>caf\xe9 \xff</p>");
  EXPECT_TRUE(base::ValidUTF8(got));
  EXPECT_EQ(got, "caf\uFFFD \uFFFD");
}

TEST(CleanHTMLText, OneTrimmedLine) {
  // Here, unlike in the extractor, the no-break space turns into a plain space.
  EXPECT_EQ(cleanHTMLText("  <strong>Go</strong> is\n  <em>fast</em> &amp;&nbsp;simple \t "), "Go is fast & simple");
  EXPECT_EQ(cleanHTMLText("<br/>"), "");
}

}  // namespace
}  // namespace mivra::tools

/*
 * Checks the text measuring, cutting, wrapping, tab expansion and escape stripping that the
 * terminal code builds on, mostly through tables of input and expected output. The functions must
 * agree with each other: a cut or wrapped row has to measure what StringWidth says, and tabs have
 * to take the same cells in each of them. The unit throughout is the grapheme cluster, which is
 * never split, and escape sequences take no cells but carry style across cuts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/ansi.h"
#include "term/cut.h"
#include "term/width.h"
#include "term/wrap.h"

namespace mivra::term {
namespace {

// Escape sequences count as zero and text of several lines measures as its widest line. Bytes that
// are not valid UTF-8 count one cell each, so "a" followed by two bytes of an unfinished character
// is 3.
TEST(TermWidth, CountsCellsPerGraphemeCluster) {
  struct Case {
    const char* name;
    std::string text;
    int want;
  } cases[] = {
      {"ascii", "hello", 5},
      {"cjk", "中文字", 6},
      {"mark after an ideograph joins it", "中\u0301文", 4},
      {"private use then ascii", "\uE000\uE001a", 3},
      {"combining accent", "e\u0301", 1},
      {"emoji", "😀", 2},
      {"heart with VS16", "\u2764\uFE0F", 2},
      {"heart without VS16", "\u2764", 1},
      {"flag", "🇩🇪", 2},
      {"two flags", "🇩🇪🇫🇷", 4},
      {"zwj family", "👨\u200D👩\u200D👧", 2},
      {"skin tone", "👍🏽", 2},
      {"a spacing vowel sign takes its own cell", "कि", 2},
      {"conjunct with a vowel sign", "क्षि", 3},
      {"thai sara am", "กำ", 2},
      {"styled", "\x1b[1;31mab\x1b[0m中", 4},
      {"osc hyperlink", "\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", 4},
      {"widest line", "ab\n中文字\nc", 6},
      {"invalid utf-8", "a\xff" "b", 3},
      {"each byte of a surrogate is a cell", "\xed\xa0\x80", 3},
      {"each byte of an overlong form is a cell", "\xc0\xaf", 2},
      {"truncated character", "a\xe4\xb8", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(StringWidth(c.text), c.want) << c.name;
}

// A cluster that does not fit whole is left out, so the result may be narrower than asked: three
// cells of "中文字" give just "中", two cells. A reset is added only if a style is still active at the
// cut.
TEST(TermCut, CutsByCellsAndClosesStyles) {
  struct Case {
    const char* name;
    std::string text;
    int n;
    std::string want;
  } cases[] = {
      {"ascii", "hello", 3, "hel"},
      {"wide cluster not split", "中文字", 3, "中"},
      {"emoji with VS16 kept whole", "a\u2764\uFE0Fb", 3, "a\u2764\uFE0F"},
      {"flag kept whole", "🇩🇪x", 1, ""},
      {"zwj kept whole", "👨\u200D👩\u200D👧z", 2, "👨\u200D👩\u200D👧"},
      {"style closed", "\x1b[31mred text", 3, "\x1b[31mred\x1b[0m"},
      {"no reset when style ended", "\x1b[31mre\x1b[0mst", 3, "\x1b[31mre\x1b[0ms"},
      {"zero", "abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Cut(c.text, c.n), c.want) << c.name;
}

TEST(TermCut, SuffixReappliesActiveStyle) {
  // The two cells of "gr" go, but the styles set before them stay in front, so the rest is still
  // bold and green.
  EXPECT_EQ(CutFrom("\x1b[1m\x1b[32mgreen\x1b[0m plain", 2), "\x1b[1m\x1b[32meen\x1b[0m plain");
  EXPECT_EQ(CutFrom("ab\x1b[0mcd", 3), "d");
  // Starting inside a wide cluster keeps the column: the half becomes a space.
  EXPECT_EQ(CutFrom("中文", 1), " 文");
  EXPECT_EQ(CutFrom("abc", 5), "");
  // The range is half open: from column 1 up to but not including column 3, which is "bc".
  EXPECT_EQ(Slice("\x1b[7mabcdef", 1, 3), "\x1b[7mbc\x1b[0m");
}

TEST(TermCut, TruncateAndPad) {
  // The ellipsis counts toward the limit, leaving five cells for text.
  EXPECT_EQ(Truncate("hello world", 6), "hello…");
  EXPECT_EQ(Truncate("hello", 5), "hello");
  // Three cells remain beside the ellipsis and a second wide character would need four, so the
  // result is three cells wide, one under the limit.
  EXPECT_EQ(Truncate("中文字符", 4), "中…");
  EXPECT_EQ(Truncate("\x1b[31mhello\x1b[0m", 3), "\x1b[31mhe\x1b[0m…");
  EXPECT_EQ(Truncate("abc", 0), "");
  EXPECT_EQ(PadRight("中", 4), "中  ");
  // Each line ends up exactly three cells wide: "ab" is padded, and a space fills the cell where
  // half of "文" would have fallen.
  EXPECT_EQ(FitLines("ab\n中文字", 3), "ab \n中 ");
}

TEST(TermWrap, WrapsWordsCjkAndLongWords) {
  struct Case {
    const char* name;
    std::string text;
    int width;
    std::string want;
  } cases[] = {
      {"words", "the quick brown fox", 10, "the quick\nbrown fox"},
      {"long word", "abcdefghij", 4, "abcd\nefgh\nij"},
      {"cjk breaks anywhere", "这是一个测试", 5, "这是\n一个\n测试"},
      {"mixed", "see 中文 text", 7, "see 中\n文 text"},
      {"keeps newlines", "a b\nc", 10, "a b\nc"},
      {"style carried", "\x1b[31mred red red\x1b[0m", 7,
       "\x1b[31mred red\x1b[0m\n\x1b[31mred\x1b[0m"},
      // Runs of ASCII are taken whole where they fit; these reach the edge.
      {"word fills the line", "abcde fgh", 5, "abcde\nfgh"},
      {"mark on a word's last letter", "abcd\u0301e", 4, "abcd\u0301\ne"},
      {"keycap inside a word", "ab#\uFE0F" "cd", 3, "ab\n#\uFE0F\ncd"},
  };
  // In the mixed case "see 中" takes six cells and "文" would make eight, so the line breaks between
  // the ideographs. The space at a break is dropped.
  for (const auto& c : cases) EXPECT_EQ(Wrap(c.text, c.width), c.want) << c.name;
}

// Unlike Wrap, this cuts at the cell limit without regard to words. A cluster wider than the row
// still gets a row of its own, so nothing is lost, and zero-width clusters stay on the row they
// follow.
TEST(TermCut, CutRowsKeepsEveryClusterOnce) {
  struct Case {
    const char* name;
    std::string text;
    int width;
    std::vector<std::string> want;
  } cases[] = {
      {"plain", "abcdefg", 3, {"abc", "def", "g"}},
      {"wide at width 1 gets its own row", "a中b", 1, {"a", "中", "b"}},
      {"wider than the row, in the middle", "ab中cd", 1, {"a", "b", "中", "c", "d"}},
      {"wide does not straddle", "ab中", 3, {"ab", "中"}},
      {"zero-width cluster at the boundary", "abc\u200bdef", 3, {"abc\u200b", "def"}},
      {"lone VS16 at the boundary", "abc\x1b[1m\uFE0Fdef", 3, {"abc\x1b[1m\uFE0F\x1b[0m", "\x1b[1mdef"}},
      {"tab expanded, never repeated", "ab\tcdefgh", 4, {"ab  ", "cdef", "gh"}},
      {"style carried across rows", "\x1b[31mabcd\x1b[0me", 2,
       {"\x1b[31mab\x1b[0m", "\x1b[31mcd\x1b[0m", "e"}},
      {"fits", "abc", 3, {"abc"}},
  };
  for (const auto& c : cases) EXPECT_EQ(CutRows(c.text, c.width), c.want) << c.name;
}

TEST(TermTabs, ExpandedToTabStopsBeforeMeasuring) {
  // Columns restart after the line feed and the escape takes none: "c" is in column 4 and "中" in 5
  // and 6, so the last tab is one space, up to column 8.
  EXPECT_EQ(ExpandTabs("a\tb\n\tc\x1b[1m中\td"), "a   b\n    c\x1b[1m中 d");
  struct Case {
    const char* name;
    std::string got;
    std::string want;
  } cases[] = {
      {"cut", Cut("\tabcdef", 6), "    ab"},
      {"tab inside an escape left alone", Cut("\x1b]0;\t\x07" "a\tb", 6), "\x1b]0;\t\x07" "a   b"},
      {"cut from", CutFrom("a\tb", 2), "  b"},
      {"pad", PadRight("a\t", 6), "a     "},
      {"fit", FitLines("\tab\ncd\te", 6), "    ab\ncd  e "},
      {"wrap", Wrap("a\tbb cc", 6), "a   bb\ncc"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  EXPECT_EQ(StringWidth("ab\tc"), 5);
  // A tab that starts on a stop moves a full four columns on.
  EXPECT_EQ(StringWidth("abcd\t"), 8);
}

// Expanding a tab must not change what the text measures, even when a mark
// follows the tab and joins the last space of its expansion.
TEST(TermTabs, MarkAfterATabKeepsTheWidth) {
  for (std::string text : {"a\t\uFE0Fb", "\t\u200D\uFE0F", "\t\u0301x", "\x1b[1m\t\uFE0F", "\t \uFE0F"}) {
    int w = StringWidth(text);
    EXPECT_EQ(StringWidth(ExpandTabs(text)), w) << text;
    // Cutting at each column must remove exactly that many cells, even where a mark has joined a
    // space.
    for (int n = 0; n <= w; ++n) EXPECT_EQ(StringWidth(CutFrom(text, n)), w - n) << text << " from " << n;
  }
  EXPECT_EQ(StringWidth("\u2764\uFE0F\t"), 4);  // a real picture keeps its two cells
}

// A prefixed number sign (U+0600) joins whatever follows it, padding too:
// the joined cluster must measure what its parts add up to.
TEST(TermWidth, PrependJoinsWithoutChangingWidths) {
  EXPECT_EQ(StringWidth("\u0600"), 0);
  EXPECT_EQ(StringWidth("\u06005"), 1);
  EXPECT_EQ(StringWidth(PadRight("\u0600", 5)), 5);
  EXPECT_EQ(FitLines("a\n\u0600", 3), "a  \n\u0600   ");
  EXPECT_EQ(StringWidth("\u0600\u0301"), 0);
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "\u0600";
  EXPECT_EQ(StringWidth(many + "5"), 1);  // one cluster, however many prefixes
}

TEST(TermWrap, SpaceWithCombiningMarkIsNeverSplit) {
  // The second space carries an accent: one character, not a space to drop.
  std::string out = Wrap("aaa  \u0301bbbbb", 5);
  // The first space is dropped at the break. The accented one takes a cell on the next row,
  // leaving room for four of the five letters.
  EXPECT_EQ(out, "aaa\n \u0301bbbb\nb");
}

TEST(TermAnsi, StripRemovesEscapesAndControls) {
  EXPECT_EQ(Strip("\x1b[31mred\x1b[0m\x1b]0;title\a ok\r\x07\tx\n"), "red ok\tx\n");
  // U+009B is removed as a single control character; it does not open a sequence here, so "31m"
  // stays as text.
  EXPECT_EQ(Strip("a\xc2\x9b" "31mb"), "a31mb");
}

// A sequence the text breaks off would take in what a cut or a pad appends
// after it (a reset, spaces) as its own parameters.
TEST(TermCut, BrokenEscapeSequencesAreDropped) {
  // The unfinished sequence at the end is dropped, and the reset in the result is the one the cut
  // adds for the bold still active.
  EXPECT_EQ(Cut("ab\x1b[1mcd\x1b[0", 3), "ab\x1b[1mc\x1b[0m");
  EXPECT_EQ(PadRight("ab\x1b]0;t", 4), "ab  ");
  EXPECT_EQ(Cut("a\x1b[3\x1b[1mbc", 2), "a\x1b[1mb\x1b[0m") << "an Esc inside a sequence starts a new one";
  EXPECT_EQ(Strip("a\x1b[3\x1b[1mbc"), "abc");
  EXPECT_EQ(Wrap("ab\x1b[3", 10), "ab") << "a short line is no exception";
  EXPECT_EQ(Wrap("\x1b[1mab\x1b[0m", 2), "\x1b[1mab\x1b[0m");
  for (const char* broken : {"ab\x1b\ncd", "ab\x1b[\ncd", "ab\x1b]0;t\ncd"}) {
    EXPECT_EQ(FitLines(broken, 3), "ab \ncd ") << "a line feed inside a sequence still ends the line";
  }
}

// Removing what stands between two stray bytes must not let them join into a control character, so
// each stray byte becomes its own U+FFFD.
TEST(TermAnsi, StripNeverLeavesInvalidTextOrC1Controls) {
  const std::string bad = "\xef\xbf\xbd";
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"removed control between halves of a C1", "\xc2\x01\x9b", bad + bad},
      {"removed escape between halves of a C1", "\xc2\x1b[m\x9b" "1m", bad + bad + "1m"},
      {"esc before a C1 takes it whole", "\x1b\xc2\x9b" "31m", "31m"},
      {"stray continuation byte", "a\x9b" "b", "a" + bad + "b"},
      {"overlong form", "\xc1\x9b", bad + bad},
      {"C1 removed", "a\xc2\x85" "b", "ab"},
      {"valid text kept", "中\u2764\uFE0F", "中\u2764\uFE0F"},
  };
  for (const auto& c : cases) EXPECT_EQ(Strip(c.text), c.want) << c.name;
}

}  // namespace
}  // namespace mivra::term

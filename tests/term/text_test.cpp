#include <gtest/gtest.h>

#include "term/ansi.h"
#include "term/cut.h"
#include "term/width.h"
#include "term/wrap.h"

namespace mivra::term {
namespace {

TEST(TermWidth, CountsCellsPerGraphemeCluster) {
  struct Case {
    const char* name;
    std::string text;
    int want;
  } cases[] = {
      {"ascii", "hello", 5},
      {"cjk", "中文字", 6},
      {"combining accent", "e\u0301", 1},
      {"emoji", "😀", 2},
      {"heart with VS16", "\u2764\uFE0F", 2},
      {"heart without VS16", "\u2764", 1},
      {"flag", "🇩🇪", 2},
      {"two flags", "🇩🇪🇫🇷", 4},
      {"zwj family", "👨\u200D👩\u200D👧", 2},
      {"skin tone", "👍🏽", 2},
      {"styled", "\x1b[1;31mab\x1b[0m中", 4},
      {"osc hyperlink", "\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", 4},
      {"widest line", "ab\n中文字\nc", 6},
      {"invalid utf-8", "a\xff" "b", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(StringWidth(c.text), c.want) << c.name;
}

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
  EXPECT_EQ(CutFrom("\x1b[1m\x1b[32mgreen\x1b[0m plain", 2), "\x1b[1m\x1b[32meen\x1b[0m plain");
  EXPECT_EQ(CutFrom("ab\x1b[0mcd", 3), "d");
  // Starting inside a wide cluster keeps the column: the half becomes a space.
  EXPECT_EQ(CutFrom("中文", 1), " 文");
  EXPECT_EQ(CutFrom("abc", 5), "");
  EXPECT_EQ(Slice("\x1b[7mabcdef", 1, 3), "\x1b[7mbc\x1b[0m");
}

TEST(TermCut, TruncateAndPad) {
  EXPECT_EQ(Truncate("hello world", 6), "hello…");
  EXPECT_EQ(Truncate("hello", 5), "hello");
  EXPECT_EQ(Truncate("中文字符", 4), "中…");
  EXPECT_EQ(Truncate("\x1b[31mhello\x1b[0m", 3), "\x1b[31mhe\x1b[0m…");
  EXPECT_EQ(Truncate("abc", 0), "");
  EXPECT_EQ(PadRight("中", 4), "中  ");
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
  };
  for (const auto& c : cases) EXPECT_EQ(Wrap(c.text, c.width), c.want) << c.name;
}

TEST(TermAnsi, StripRemovesEscapesAndControls) {
  EXPECT_EQ(Strip("\x1b[31mred\x1b[0m\x1b]0;title\a ok\r\x07\tx\n"), "red ok\tx\n");
  EXPECT_EQ(Strip("a\xc2\x9b" "31mb"), "a31mb");
}

}  // namespace
}  // namespace mivra::term

// The theme switch, quote bars, the user bubble, dimmed reasoning and line
// padding.

#include "tui/styles.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "term/ansi.h"
#include "term/width.h"

namespace mivra::tui {
namespace {

// Builds the 256-colour foreground sequence with no other attribute, so fgSeq(244) is the whole
// output of a plain style. A bold style carries "1;" inside the same sequence and does not contain
// this text.
std::string fgSeq(int c) { return "\x1b[38;5;" + std::to_string(c) + "m"; }

// The checks form one sequence on a single Theme, each relying on the state left by the one
// before. apply returns whether anything changed, except that the first call returns true whatever
// it reports.
TEST(ThemeTest, FirstReportAlwaysAppliesThenOnlyChanges) {
  Theme t;
  EXPECT_FALSE(t.applied());
  EXPECT_EQ(t.stylePaletteName().Sgr(), "\x1b[1;38;5;15m");  // before any theme
  EXPECT_TRUE(t.apply(true));                                // dark, even though dark is the start
  EXPECT_EQ(t.stylePaletteName().Sgr(), "\x1b[1;38;5;231m");
  EXPECT_FALSE(t.apply(true));
  EXPECT_TRUE(t.apply(false));
  EXPECT_EQ(t.roles().colorAccent, 31);
  EXPECT_EQ(t.stylePrompt().Sgr(), "\x1b[1;38;5;31m");
  EXPECT_EQ(t.styleThumb().Sgr(), fgSeq(244));
  EXPECT_FALSE(t.apply(false));
  EXPECT_TRUE(t.apply(true));
  EXPECT_EQ(t.roles().colorAccent, 51);
}

// Folds the roles into one comparable value. The order here has to match the expected tuples
// below, and a role missing from this list is not checked by them.
auto asTuple(const ColorRoles& r) {
  return std::make_tuple(r.colorAccent, r.colorMuted, r.colorText, r.colorBright, r.colorThumb, r.colorAssistantBar,
                         r.colorToolsBar, r.colorSystemBar, r.colorThinking, r.colorBubbleText, r.colorBubbleBar,
                         r.colorSpinner, r.colorCursor, r.colorBannerTag, r.colorRule, r.bannerGradient);
}

TEST(ThemeTest, RoleValuesOfBothVariants) {
  using G = std::array<int, 5>;
  EXPECT_EQ(asTuple(darkColorRoles()),
            std::make_tuple(51, 240, 252, 231, 255, 141, 215, 242, 240, 231, 51, 99, 51, 250, 67, G{51, 45, 39, 33, 27}));
  EXPECT_EQ(asTuple(lightColorRoles()),
            std::make_tuple(31, 245, 238, 232, 244, 97, 172, 245, 245, 236, 31, 61, 31, 244, 67, G{31, 32, 33, 27, 26}));
}

// Tools and thinking share a thin bar indented by two columns, the other kinds a heavy bar at the
// margin. A kind that is not known takes the system bar and colour.
TEST(QuoteBarTest, BarGlyphIndentAndColourByKind) {
  struct Case {
    const char* kind;
    std::string prefix;
    int color;
  } cases[] = {
      {"tools", "  │ ", colors().colorToolsBar},
      {"thinking", "  │ ", colors().colorThinking},
      {"assistant", "┃ ", colors().colorAssistantBar},
      {"system", "┃ ", colors().colorSystemBar},
      {"other", "┃ ", colors().colorSystemBar},
  };
  for (const auto& c : cases) {
    // The empty middle line must keep its bar and the space after it, so the quote is not broken
    // at a blank line.
    std::string out = applyQuoteBar("a\n\nb", c.kind);
    std::vector<std::string> lines = base::Split(out, "\n");
    ASSERT_EQ(lines.size(), 3u) << c.kind;
    EXPECT_EQ(term::Strip(lines[0]), c.prefix + "a") << c.kind;
    EXPECT_EQ(term::Strip(lines[1]), c.prefix) << c.kind;
    // Colour is looked for in the raw last line, since Strip removes it. A colour set only on the
    // first line would fail here.
    EXPECT_NE(lines[2].find(fgSeq(c.color)), std::string::npos) << c.kind;
  }
  EXPECT_EQ(applyQuoteBar("", "tools"), "");
}

// At width 8 the bar and its space take 2 columns and leave 6. "hello" fills 5 and gets one space
// of padding, and "world" wraps to a second line of the same width.
TEST(UserBubbleTest, WidthAndPadding) {
  std::string out = renderUserBubble("hello world", 8);
  std::vector<std::string> lines = base::Split(out, "\n");
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& l : lines) {
    EXPECT_EQ(term::StringWidth(l), 8);
    EXPECT_TRUE(term::Strip(l).starts_with("┃ "));
  }
  EXPECT_EQ(term::Strip(lines[0]), "┃ hello ");
  // Widths 1 and 2 share the smallest block.
  EXPECT_EQ(renderUserBubble("x", 1), renderUserBubble("x", 2));
  // Width 0 returns the text as it is, without a bar; empty text gives nothing at any positive
  // width tried here.
  EXPECT_EQ(renderUserBubble("x", 0), "x");
  EXPECT_EQ(renderUserBubble("", 10), "");
}

// "one two" fills the 7 columns exactly, so "three" wraps and is padded with two spaces. Width 0
// turns wrapping off. The hostile literal is split before "b" because \x07b would be read as a
// single hex escape.
TEST(DimThinkingTest, WrapsItalicAndDropsControlSequences) {
  EXPECT_EQ(dimThinking("", 10), "");
  std::string out = dimThinking("one two three", 7);
  EXPECT_EQ(term::Strip(out), "one two\nthree  ");
  EXPECT_NE(out.find("\x1b[3;38;5;" + std::to_string(colors().colorThinking) + "m"), std::string::npos);
  // A model's reasoning cannot move the cursor or retitle the window.
  std::string hostile = dimThinking("a\x1b[2J\x1b]0;pwn\x07" "b\rc", 0);
  // Strip would hide a surviving sequence, so the two searches after this one look at the
  // unstripped output. The carriage return is dropped too, which joins "b" and "c".
  EXPECT_EQ(term::Strip(hostile), "abc");
  EXPECT_EQ(hostile.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(hostile.find("\x1b]"), std::string::npos);
}

// The prefix goes on blank lines as well, but a wholly empty text counts as no line and gets none.
TEST(IndentBlockTest, EveryLineEmptyStaysEmpty) {
  EXPECT_EQ(indentBlock("a\n\nb", "  "), "  a\n  \n  b");
  EXPECT_EQ(indentBlock("", "  "), "");
  // Line feeds at either end, alone or in a row, each begin a line; only a
  // line feed does.
  EXPECT_EQ(indentBlock("\na\n", "> "), "> \n> a\n> ");
  EXPECT_EQ(indentBlock("\n\n", ">"), ">\n>\n>");
  EXPECT_EQ(indentBlock("a\r\nb\rc", ">"), ">a\r\n>b\rc");
}

// Unlike indentBlock, a lone CR and a CR LF both end a line here and come out as a line feed. In
// the CJK row two characters take 4 of 5 columns, the third would reach 6, so it is dropped and
// one space fills the gap.
TEST(PadLinesToWidthTest, Cases) {
  struct Case {
    const char* name;
    std::string in;
    int width;
    std::string want;
  } cases[] = {
      {"CR LF lines padded", "ab\r\ncd", 3, "ab \ncd "},
      {"lone CR is a line end", "a\rb", 2, "a \nb "},
      {"longer line cut", "abcdef", 3, "abc"},
      {"exact width kept", "abc", 3, "abc"},
      {"width zero unchanged", "a\r\nb", 0, "a\r\nb"},
      {"CJK cut between characters", "中文字", 5, "中文 "},
  };
  for (const auto& c : cases) EXPECT_EQ(padLinesToWidth(c.in, c.width), c.want) << c.name;
}

// A two-column character cannot fit in one column, so a space takes its place. The colour sequence
// around it must survive the cut.
TEST(PadLinesToWidthTest, WideCharacterAtWidthOneKeepsEscapes) {
  std::string out = padLinesToWidth("\x1b[31m中\x1b[0m", 1);
  EXPECT_EQ(term::Strip(out), " ");
  EXPECT_NE(out.find("\x1b[31m"), std::string::npos);
  EXPECT_EQ(lineDisplayWidth(out), 1);
}

}  // namespace
}  // namespace mivra::tui

// Colour profiles: detection from the environment's terminal names, and every
// styled output (styles, borders, Markdown, highlighted code) following the
// profile in force.

#include <gtest/gtest.h>

#include "term/ansi.h"
#include "term/color.h"
#include "term/markdown.h"
#include "term/style.h"
#include "tests/support/scoped_env.h"

namespace mivra::term {
namespace {

// The profile is process-wide: each test sets its own and puts the default back.
class ColorProfileTest : public ::testing::Test {
 protected:
  // gtest runs this even when a fatal assertion ends a test early, so a test that stops under
  // kNoColor cannot change what later tests render.
  void TearDown() override { SetColorProfile(ColorProfile::kAnsi256); }
};

// COLORTERM lifts a name that alone means 16 colours, as screen with truecolor shows, but it does
// not lift dumb. An empty name with nothing else falls to 16 colours, not to none.
TEST(TermColorDetect, TerminalNamesGiveTheirProfile) {
  const struct {
    const char* term;
    const char* colorterm;
    ColorProfile want;
  } cases[] = {
      {"xterm-256color", "", ColorProfile::kAnsi256},
      {"screen", "truecolor", ColorProfile::kAnsi256},
      {"xterm", "24bit", ColorProfile::kAnsi256},
      {"tmux-256color", "", ColorProfile::kAnsi256},
      {"xterm-kitty", "", ColorProfile::kAnsi256},
      {"xterm", "", ColorProfile::kAnsi16},
      {"screen", "", ColorProfile::kAnsi16},
      {"linux", "", ColorProfile::kAnsi16},
      {"", "", ColorProfile::kAnsi16},
      {"dumb", "truecolor", ColorProfile::kNoColor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " / " + c.colorterm);
    EXPECT_EQ(DetectColorProfile(c.term, c.colorterm), c.want);
  }
}

TEST(TermColorDetect, ReadsTheEnvironment) {
  {
    testing::ScopedEnv term("TERM", "linux");
    // COLORTERM is overridden as well, because a value inherited from the terminal running the
    // tests could lift the answer to 256 colours.
    testing::ScopedEnv colorterm("COLORTERM", std::nullopt);
    EXPECT_EQ(ColorProfileFromEnvironment(), ColorProfile::kAnsi16);
  }
  {
    testing::ScopedEnv term("TERM", std::nullopt);
    testing::ScopedEnv colorterm("COLORTERM", "truecolor");
    EXPECT_EQ(ColorProfileFromEnvironment(), ColorProfile::kAnsi256);
  }
}

// Numbers below 16 are basic already and stay as they are. 196 is 16 + 36 * 5, the cube's pure
// red, so it becomes 9; 232 is a grey of level 8, nearest to black.
TEST(TermColorDetect, NearestBasicColor) {
  const struct {
    int c256, want;
  } cases[] = {{3, 3}, {13, 13}, {16, 0}, {196, 9}, {46, 10}, {231, 15}, {244, 8}, {232, 0}};
  for (const auto& c : cases) EXPECT_EQ(NearestBasicColor(c.c256), c.want) << c.c256;
}

// Codes for colours 0 to 7 start at 30 for text and 40 for the background, those for 8 to 15 at 90
// and 100. So 196 becomes 9 and then 91, and 16 becomes 0 and then 40.
TEST_F(ColorProfileTest, StylesFollowTheProfile) {
  const struct {
    ColorProfile profile;
    const char* want;
  } cases[] = {
      {ColorProfile::kAnsi256, "\x1b[1;38;5;196;48;5;16mx\x1b[0m"},
      {ColorProfile::kAnsi16, "\x1b[1;91;40mx\x1b[0m"},
      {ColorProfile::kNoColor, "\x1b[1mx\x1b[0m"},
  };
  for (const auto& c : cases) {
    SetColorProfile(c.profile);
    EXPECT_EQ(Style().Bold().Foreground(196).Background(16).Render("x"), c.want);
  }
  SetColorProfile(ColorProfile::kAnsi16);
  EXPECT_EQ(Style().Foreground(2).Render("x"), "\x1b[32mx\x1b[0m");
  EXPECT_EQ(Style().Background(12).Render("x"), "\x1b[104mx\x1b[0m");
  SetColorProfile(ColorProfile::kNoColor);
  // With no attribute left to set, the text comes out bare, without even a reset.
  EXPECT_EQ(Style().Foreground(196).Background(16).Render("x"), "x");
}

TEST_F(ColorProfileTest, BlocksMarkdownAndCodeUseOnlyBasicColorsOn16ColorTerminals) {
  SetColorProfile(ColorProfile::kAnsi16);
  std::string box = Style().Border(BorderKind::kRounded).BorderForeground(244).Background(196).Padding(0, 1).Render("x");
  // A 256-colour code is written 38;5;n or 48;5;n, so finding ;5; would betray one that skipped
  // the profile.
  EXPECT_EQ(box.find(";5;"), std::string::npos) << ::testing::PrintToString(box);
  EXPECT_NE(box.find("\x1b[90m╭"), std::string::npos) << ::testing::PrintToString(box);
  EXPECT_NE(box.find("\x1b[101m"), std::string::npos) << ::testing::PrintToString(box);

  std::string md = RenderMarkdown("# Title\n\n`c` and code:\n\n```python\ndef f():\n    return 1\n```\n", 40);
  EXPECT_EQ(md.find(";5;"), std::string::npos) << ::testing::PrintToString(md);
  EXPECT_NE(md.find("\x1b[33mc\x1b[0m"), std::string::npos) << ::testing::PrintToString(md);  // 209 → yellow
  EXPECT_NE(md.find("def"), std::string::npos);

  SetColorProfile(ColorProfile::kNoColor);
  EXPECT_EQ(RenderMarkdown("`c` and text", 40), "c and text");
  EXPECT_EQ(Strip(HighlightCode("def f(): pass", "python", MarkdownStyle())), "def f(): pass");
  // Checked on the unstripped output, since Strip in the line above would hide a leftover escape.
  EXPECT_EQ(HighlightCode("def f(): pass", "python", MarkdownStyle()).find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace mivra::term

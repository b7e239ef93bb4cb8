/*
 * Checks slash-command matching and palette drawing by direct calls, then drives a session with
 * key messages to see how both act on the input line. The PaletteKeys fixture replaces the
 * session's slashCommand hook with one that notes its text in ran_, so a test can tell a command
 * that ran from one that was only filled in. Keys enter through Update and the frame is read back
 * through View. The hook is set after the base fixture's SetUp, and it has to be there before the
 * first key.
 */
#include "tui/commands.h"
#include "tui/palette.h"

#include "term/ansi.h"
#include "term/layout.h"
#include "term/width.h"
#include "tests/tui/session_fixture.h"

namespace mivra::tui {
namespace {

std::vector<std::string> names(const std::vector<PaletteEntry>& cmds) {
  std::vector<std::string> out;
  for (const auto& c : cmds) out.push_back(c.name);
  return out;
}

TEST(SlashPalette, FilterIsACaseSensitivePrefixMatchInTableOrder) {
  const auto all = paletteMatches("/");
  ASSERT_EQ(all.size(), 31u);
  EXPECT_EQ(all.front().name, "/plan");
  EXPECT_EQ(all.back().name, "/exit");
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  // "/model" comes before the exact name "/mode", so an exact match is not moved to the front. A
  // space or tab after the name ends the matching, and so does a missing leading slash.
  const Case cases[] = {
      {"/mode", {"/model", "/mode"}},
      {"/workflow", {"/workflows", "/workflow"}},
      {"/mcp-d", {"/mcp-delete"}},
      {"/MCP", {}},
      {"/mcp-add name", {}},
      {"/mcp\tx", {}},
      {"mode", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(paletteMatches(c.text)), c.want) << c.text;
}

TEST(SlashPalette, ExactCommandsAndBareCommandsThatNeedAnArgument) {
  // Unlike the palette's matching, this ignores case and outer blanks, and it looks at the command
  // word even when an argument follows.
  EXPECT_TRUE(isExactSlashCommand("  /Help  "));
  EXPECT_TRUE(isExactSlashCommand("/mcp-add srv"));
  EXPECT_FALSE(isExactSlashCommand("/hel"));
  // The answer is the trimmed, lower-case name, in the form that Enter puts back into the input.
  EXPECT_EQ(bareSlashNeedsArg(" /Workflow "), "/workflow");
  EXPECT_EQ(bareSlashNeedsArg("/session-rename"), "/session-rename");
  EXPECT_FALSE(bareSlashNeedsArg("/workflow build"));
  EXPECT_FALSE(bareSlashNeedsArg("/plan"));
}

TEST(SlashPalette, RowsFitTheWidthAndMarkTheSelection) {
  const auto matches = paletteMatches("/mode");
  // Width 60 leaves space to fill and 12 is tight, yet each row must come out at exactly the given
  // width.
  for (int width : {60, 12}) {
    const auto rows = term::SplitLines(renderCommandPalette(matches, 1, width));
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& r : rows) EXPECT_EQ(term::StringWidth(term::Strip(r)), width) << r;
    EXPECT_EQ(term::Strip(rows[0]).rfind("  /model", 0), 0u);
    EXPECT_EQ(term::Strip(rows[1]).rfind("▸ /mode ", 0), 0u) << "names padded to one column";
  }
  EXPECT_EQ(renderCommandPalette(matches, 0, 0), "");
  EXPECT_EQ(renderCommandPalette({}, 0, 40), "");
}

class PaletteKeys : public SessionLoop {
 protected:
  void SetUp() override {
    SessionLoop::SetUp();
    // No value means the text is not a command. An empty Cmd means it was handled and leaves the
    // loop nothing to run.
    m_->slashCommand = [this](model&, const std::string& text) -> std::optional<term::Cmd> {
      if (!text.starts_with("/")) return std::nullopt;
      ran_.push_back(text);
      return term::Cmd();
    };
  }
  void typeKeys(const std::string& text) {
    // One message is sent per byte, so the text must be ASCII: a longer character would arrive in
    // pieces.
    for (char c : text) m_->Update(term::KeyMsg{std::string(1, c), std::string(1, c)});
  }
  // Screen rows of the frame, without styling.
  std::vector<std::string> screen() { return term::SplitLines(term::Strip(m_->View().content)); }
  std::vector<std::string> ran_;
};

TEST_F(PaletteKeys, EnterRunsTheHighlightedNameAndDownMovesIt) {
  typeKeys("/mode");
  key("enter");
  // Enter runs the highlighted first row, "/model", and not the "/mode" that was typed.
  EXPECT_EQ(ran_, std::vector<std::string>{"/model"});
  EXPECT_EQ(m_->input.Value(), "");
  typeKeys("/mode");
  key("down");
  // If the selection wrapped round, this press would return to "/model" and the check below would
  // fail.
  key("down");  // stays on the last row
  key("enter");
  EXPECT_EQ(ran_.back(), "/mode");
  EXPECT_TRUE(m_->inputHistory.empty());
  EXPECT_TRUE(turnHistories_.empty());
}

TEST_F(PaletteKeys, TabFillsAndCommandsThatNeedAnArgumentWait) {
  typeKeys("/workflow");
  key("tab");
  EXPECT_EQ(m_->input.Value(), "/workflows");
  // The second row is the exact name, which needs an argument, so Enter fills it in with a blank
  // after it and runs nothing.
  m_->input.SetValue("/workflow");
  key("down");
  key("enter");
  EXPECT_EQ(m_->input.Value(), "/workflow ");
  EXPECT_TRUE(ran_.empty());
  EXPECT_EQ(m_->commandPaletteIdx, 0);
}

TEST_F(PaletteKeys, EnterOnABareCommandInCapitalsAlsoWaitsForItsArgument) {
  m_->input.SetValue(" /Workflow ");  // no palette: the match is case-sensitive
  key("enter");
  EXPECT_EQ(m_->input.Value(), "/workflow ");
  EXPECT_TRUE(ran_.empty());
  EXPECT_TRUE(turnHistories_.empty());
}

TEST_F(PaletteKeys, EscClearsInputAndImagesWithoutArmingTheInterrupt) {
  type("a running turn");
  m_->attachedImagePaths = {"/tmp/x.png"};
  typeKeys("/he");
  key("esc");
  EXPECT_EQ(m_->input.Value(), "");
  EXPECT_TRUE(m_->attachedImagePaths.empty());
  // Had the first Esc counted towards the interrupt, this would be the second press. The turn
  // still streaming shows that clearing the input used the first one up.
  key("esc");  // a first press again: only the hint
  EXPECT_TRUE(m_->streaming);
  EXPECT_NE(m_->lastEscAt, WallClock::time_point{});
}

TEST_F(PaletteKeys, PaletteEndsRightAboveTheInputOrStartsAtTheTop) {
  typeKeys("/");
  auto rows = screen();
  size_t input = 0;
  while (input < rows.size() && rows[input].rfind("❱ /", 0) != 0) ++input;
  // The rows above are indexed from here, so a missing input line has to end the test.
  ASSERT_LT(input, rows.size());
  EXPECT_EQ(rows[input - 1].rfind("  /exit", 0), 0u) << rows[input - 1];
  // All 31 entries are drawn without a gap: the last is one row above the input and the first is
  // 31 rows above.
  EXPECT_EQ(rows[input - 31].rfind("▸ /plan", 0), 0u) << rows[input - 31];

  // Twenty rows cannot hold 31 entries, so the palette starts at row 0 and its first, selected
  // entry stays in view.
  m_->Update(term::WindowSizeMsg{100, 20});
  rows = screen();
  EXPECT_EQ(rows[0].rfind("▸ /plan", 0), 0u) << rows[0];

  // The text is set without a message, so View has to find from the input alone that the palette
  // is closed.
  m_->input.SetValue("/mcp-add srv");
  rows = screen();
  for (const auto& r : rows) EXPECT_EQ(r.find("/mcp-delete"), std::string::npos) << r;
}

}  // namespace
}  // namespace mivra::tui

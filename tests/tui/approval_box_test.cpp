// The approval box as drawn, the argument preview, and what each key does to
// the choice and the answer.

#include "tui/approval_box.h"

#include <vector>

#include <gtest/gtest.h>

#include "term/ansi.h"
#include "term/cut.h"
#include "term/layout.h"
#include "term/style.h"
#include "term/width.h"
#include "tui/lang.h"
#include "tui/meta.h"

namespace mivra::tui {
namespace {

// One line of the box's inside: border, two columns of padding, 39 cells.
std::string inside(std::string_view text) { return "│  " + term::PadRight(text, 39) + "  │"; }

TEST(ApprovalBoxTest, DrawsTitleCallChoicesAndFooterInARoundedBox) {
  const std::string rule = std::string("─");
  std::string top = "╭", bottom = "╰";
  // The 43 strokes are the two columns of padding, 39 cells of text and two more of padding that
  // inside() lays out, so the corners meet its borders. With both borders a row is 45 columns
  // wide.
  for (int i = 0; i < 43; ++i) top += rule, bottom += rule;
  const std::vector<std::string> want = {
      top + "╮",
      inside(""),
      inside("Review Required"),
      inside(""),
      inside("Review Bash {\"command\":\"ls\"}"),
      inside(""),
      inside("  [ YES ]"),
      inside("  [ NO  ]"),
      inside(""),
      inside("↑/↓ 选择 · Enter 确认 · Esc 拒绝"),
      inside(""),
      bottom + "╯",
  };
  // Strip takes the styling off first, so this compares text and layout alone. The expected footer
  // is Chinese, so the language must be "zh" when the test gets here.
  EXPECT_EQ(term::SplitLines(term::Strip(reviewBlock("Bash", R"({"command":"ls"})", true))), want);

  MetaStore scratch("");
  SetLang("en", scratch);
  EXPECT_NE(term::Strip(reviewBlock("Bash", "{}", true)).find("↑/↓ select · Enter confirm · Esc reject"),
            std::string::npos);
  // The box reads the language from shared state, not from an argument, so Chinese has to be put
  // back for tests that expect it. The checks above are EXPECT, which goes on after a failure, so
  // this line still runs.
  SetLang("zh", scratch);
}

TEST(ApprovalBoxTest, ChosenLineIsHighlightedInItsOwnColour) {
  // The opening style sequence is joined directly to the label and its two leading spaces, so a
  // match shows that the highlight starts at the left of the row. The two strings differ in label
  // and foreground alone.
  const std::string yesOn = term::Style().Bold().Background(236).Foreground(10).Sgr() + "  [ YES ]";
  const std::string noOn = term::Style().Bold().Background(236).Foreground(9).Sgr() + "  [ NO  ]";
  const std::string yesBox = reviewBlock("Write", "{}", true);
  const std::string noBox = reviewBlock("Write", "{}", false);
  // Both boxes are checked for both labels. A box that highlighted the two rows together would
  // pass the positive checks and fail the negative ones.
  EXPECT_NE(yesBox.find(yesOn), std::string::npos);
  EXPECT_EQ(yesBox.find(noOn), std::string::npos);
  EXPECT_NE(noBox.find(noOn), std::string::npos);
  EXPECT_EQ(noBox.find(yesOn), std::string::npos);
}

TEST(ApprovalBoxTest, LongOrHostileCallsStayInsideTheBox) {
  // The name carries a clear-screen sequence and a set-title sequence ended by \x07, and the
  // arguments are far over the preview limit. The two searches below run on the raw box, because
  // Strip would hide a sequence that got through.
  const std::string box = reviewBlock("\x1b[2JEdit\x1b]0;owned\x07", std::string(300, 'x'), true);
  EXPECT_EQ(box.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(box.find("\x1b]0;"), std::string::npos);
  const auto lines = term::SplitLines(box);
  for (const auto& line : lines) EXPECT_EQ(term::StringWidth(line), 45) << line;
  EXPECT_EQ(term::Strip(lines[4]), inside("Review Edit"));
  // The preview is 40 x's and an ellipsis, 41 cells without a blank. It does not fit after "Review
  // Edit", so it starts a new row, fills 39 cells and leaves "x…" for the row after.
  EXPECT_EQ(term::Strip(lines[5]), inside(std::string(39, 'x')));
  EXPECT_EQ(term::Strip(lines[6]), inside("x…"));
}

// The limit counts bytes, and the ellipsis comes on top of it. After 39 a's a two-byte "é" would
// end at byte 41, so it is dropped whole. Thirteen three-byte characters take 39 bytes and a
// fourteenth would reach 42, so thirteen stay.
TEST(TruncateReviewArgsTest, CutsAtFortyBytesOnACharacterBoundary) {
  const std::string b40(40, 'a');
  struct Case {
    const char* name;
    std::string args;
    std::string want;
  } cases[] = {
      {"40 bytes whole", b40, b40},
      {"41 bytes cut", b40 + "b", b40 + "…"},
      {"character across the cut is left out", std::string(39, 'a') + "é", std::string(39, 'a') + "…"},
      {"three-byte characters", "中文中文中文中文中文中文中文中", "中文中文中文中文中文中文中…"},
      {"escape sequences removed before counting", "\x1b[31m" + b40 + "\x1b[0m", b40},
      {"control characters removed", "a\rb\x07" "c", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(truncateReviewArgs(c.args), c.want) << c.name;
}

TEST(ReviewKeyTest, KeySequencesFromTheFirstChoice) {
  struct Case {
    std::vector<const char*> keys;
    // No value means that the box is still waiting. That differs from false, which is a refusal.
    std::optional<bool> answer;  // after the last key
  } cases[] = {
      {{"enter"}, true},
      {{"down", "enter"}, false},
      {{"down", "down", "enter"}, true},
      {{"up", "enter"}, false},
      {{"esc"}, false},
      {{"ctrl+c"}, false},
      {{"down", "down", "esc"}, false},
      {{"y"}, std::nullopt},
      {{"n", "j", "k", "left", "right", "space", "tab"}, std::nullopt},
  };
  // With two choices the arrows wrap round: "up" from YES lands on NO, and two "down" come back to
  // YES. Esc answers false even with YES highlighted, and the letters y and n are no shortcuts.
  for (const auto& c : cases) {
    bool yesNo = true;
    ReviewKeyOutcome out;
    for (const char* key : c.keys) {
      out = reviewKey(yesNo, key);
      // reviewKey hands the choice back in its outcome, so the caller must pass it in again with
      // the next key. Without this line "down", "enter" would still confirm YES.
      yesNo = out.yesNo;
    }
    EXPECT_EQ(out.answer, c.answer) << c.keys.back() << " after " << c.keys.size() << " keys";
  }
}

TEST(ReviewKeyTest, MeaninglessKeysChangeNothing) {
  for (bool yesNo : {true, false}) {
    for (const char* key : {"y", "n", "j", "k", "left", "right", "a", "backspace"}) {
      const ReviewKeyOutcome out = reviewKey(yesNo, key);
      EXPECT_EQ(out.yesNo, yesNo) << key;
      EXPECT_FALSE(out.refresh) << key;
      EXPECT_FALSE(out.answer) << key;
    }
    // These two keys do act, which shows that refresh is not simply false for everything. Enter
    // asks for a redraw as well as giving an answer.
    EXPECT_TRUE(reviewKey(yesNo, "down").refresh);
    EXPECT_TRUE(reviewKey(yesNo, "enter").refresh);
  }
}

}  // namespace
}  // namespace mivra::tui

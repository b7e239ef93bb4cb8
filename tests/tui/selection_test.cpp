/*
 * Turns mouse drags into copied text and checks it at two levels. The first tests call the
 * extraction, highlight and clipboard functions directly with cell positions; the others send
 * press, motion and release messages to a whole session and look at what reached the clipboard.
 * The fixture replaces the clipboard with members of its own and keeps the SSH variables unset,
 * because with them a copy would go to the terminal instead. Screen rows are looked up in the
 * drawn view, so the layout may change without breaking the tests.
 */
#include "tui/selection.h"

#include "term/ansi.h"
#include "term/layout.h"
#include "term/width.h"
#include "tests/support/scoped_env.h"
#include "tests/tui/session_fixture.h"
#include "tui/texts.h"

namespace mivra::tui {
namespace {

// Positions are column and line, counted from 0 in cells, with both ends included. Trailing blanks
// of a row are dropped. In the third case columns 0 to 6 of the second row are the four cells of
// the bar and "thi", and the bar is removed.
TEST(Selection, ExtractionOrdersEndsTrimsAndDropsTheQuoteBarAtColumnZeroOnly) {
  const std::string text =
      "first line of text here\n"
      "  │ thinking line   \n"
      "┃ user line\n"
      "中文字 wide\n"
      "\x1b[1mbold\x1b[0m rest";
  struct Case {
    cellPos a, b;
    std::string want;
  };
  // A line before the text counts as an empty row and gives a leading line feed, while lines after
  // its end add nothing. Each wide character fills two cells, so columns 0 to 3 hold exactly two
  // of them.
  const Case cases[] = {
      {{11, 0}, {3, 1}, "of text here\n"},    // the whole bar from column 0 goes
      {{3, 1}, {11, 0}, "of text here\n"},    // ends in either order
      {{11, 0}, {6, 1}, "of text here\nthi"},
      {{0, 1}, {30, 1}, "thinking line"},
      {{2, 1}, {30, 1}, "│ thinking line"},     // the bar stays unless taken from column 0
      {{0, 2}, {30, 2}, "user line"},
      {{0, 3}, {3, 3}, "中文"},                  // inclusive columns over wide characters
      {{0, 4}, {5, 4}, "bold r"},
      {{4, 0}, {4, 0}, ""},                      // a click copies nothing
      {{0, -1}, {4, 0}, "\nfirst"},
      {{0, 4}, {5, 9}, "bold rest"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extractSelectionText(text, c.a, c.b, 30), c.want) << c.a.col << "," << c.a.line;
  }
  EXPECT_EQ(extractSelectionText(text, {0, 0}, {5, 0}, 0), "");
}

// Selected rows are padded to the width of 8, so the highlight on the first row runs over columns
// 4 to 7, two of them blank. The row outside the range is left as it was, unpadded. A width of 0
// returns the text unchanged.
TEST(Selection, HighlightReversesExactlyTheRangeAndKeepsTheWidth) {
  const std::string text = "abcdef\nghijkl\nmnop";
  const auto lines = term::SplitLines(applySelectionHighlight(text, {4, 0}, {1, 1}, 8));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "abcd\x1b[0m\x1b[7mef  \x1b[27m");
  EXPECT_EQ(lines[1], "\x1b[0m\x1b[7mgh\x1b[27mijkl  ");
  EXPECT_EQ(lines[2], "mnop");
  EXPECT_EQ(applySelectionHighlight(text, {0, 0}, {2, 0}, 0), text);
  // A range of one cell is still drawn, although extraction copies nothing for it.
  EXPECT_EQ(term::Strip(applySelectionHighlight(text, {2, 2}, {2, 2}, 8)), "abcdef\nghijkl\nmnop    ");
}

// When the native write succeeds the returned command is empty. Otherwise it carries an OSC 52
// sequence with the text in base64, where "hi" becomes "aGk=".
TEST(Selection, CopiesGoThroughTheTerminalOverSshOrWhenTheNativeWriteFails) {
  std::string native;
  auto ok = [&](const std::string& t) {
    native = t;
    return base::Ok();
  };
  auto fails = [](const std::string&) -> base::Status { return base::Error("no display"); };
  {
    // The block ends the life of these two settings before SSH_CONNECTION is set below, so the
    // local and the remote case do not mix.
    testing::ScopedEnv tty("SSH_TTY", std::nullopt), conn("SSH_CONNECTION", std::nullopt);
    EXPECT_FALSE(clipboardWriteCmd("hi", ok));
    EXPECT_EQ(native, "hi");
    EXPECT_EQ(clipboardWriteCmd("hi", fails).bytes(), "\x1b]52;c;aGk=\a");
  }
  testing::ScopedEnv conn("SSH_CONNECTION", "10.0.0.1 1 10.0.0.2 22");
  // Cleared so that the last check can tell that the native writer was not called at all over SSH,
  // even though it would have succeeded.
  native.clear();
  EXPECT_EQ(clipboardWriteCmd("hi", ok).bytes(), "\x1b]52;c;aGk=\a");
  EXPECT_EQ(native, "");
}

class SelectionMouse : public SessionLoop {
 protected:
  // The clipboard functions are put in place before Build, so the session is built with them. They
  // work on the members through this, which lets a test change clip_ between two clicks.
  void SetUp() override {
    services_ = [this](SessionServices& s) {
      s.writeClipboardText = [this](const std::string& t) {
        copied_.push_back(t);
        return base::Ok();
      };
      s.readClipboardText = [this]() -> base::Result<std::string> { return clip_; };
    };
    Build(nullptr);
  }
  term::Cmd mouse(int x, int y, term::MouseButton b, term::MouseAction a) {
    return m_->Update(term::MouseMsg{x, y, b, a});
  }
  // Press sets the start, motion moves the end and release copies. Only the command of the release
  // is returned.
  term::Cmd drag(int x0, int y0, int x1, int y1) {
    mouse(x0, y0, term::MouseButton::kLeft, term::MouseAction::kPress);
    mouse(x1, y1, term::MouseButton::kLeft, term::MouseAction::kMotion);
    return mouse(x1, y1, term::MouseButton::kLeft, term::MouseAction::kRelease);
  }
  // The screen row that shows text, -1 when none does.
  int rowOf(const std::string& text) {
    // Styling is stripped first, since escape sequences inside a row could split the text searched
    // for. The first match from the top wins, so the text must be unique on the screen.
    const auto rows = term::SplitLines(term::Strip(m_->View().content));
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }
  testing::ScopedEnv tty_{"SSH_TTY", std::nullopt}, conn_{"SSH_CONNECTION", std::nullopt};
  std::vector<std::string> copied_;
  std::string clip_;
};

// The first input starts a turn, so the next two are queued and shown. The row under the mouse
// must still map to the right transcript line with them on the screen. The two-digit numbers keep
// each row's text distinct.
TEST_F(SelectionMouse, TranscriptRowsMapToLinesWhileQueuedInputsAreShown) {
  type("go");
  std::string lines;
  for (int i = 10; i < 70; ++i) lines += "row " + std::to_string(i) + "\n";
  m_->chatContent->Open("tools", lines);
  m_->refreshViewport();
  type("queued one");
  type("queued two");
  ASSERT_EQ(m_->queuedInput.size(), 2u);
  const int y = rowOf("row 42");
  ASSERT_GE(y, 0);
  auto e = effectsOf(drag(0, y, 40, y + 1));
  ASSERT_EQ(copied_.size(), 1u);
  EXPECT_EQ(copied_[0], "row 42\nrow 43");
  EXPECT_EQ(m_->copyHint, T("copy.done"));
  EXPECT_EQ(m_->copyHintY, y + 1);
  EXPECT_TRUE(m_->selecting) << "the selection stays drawn";
  EXPECT_NE(m_->View().content.find("\x1b[7m"), std::string::npos);
  m_->Update(copyHintClearMsg{});
  EXPECT_EQ(m_->copyHint, "");

  // A click without moving copies nothing; a wheel event drops the selection.
  drag(3, y, 3, y);
  EXPECT_EQ(copied_.size(), 1u);
  mouse(3, y, term::MouseButton::kWheelUp, term::MouseAction::kPress);
  EXPECT_FALSE(m_->selecting);
}

// A line that wrapping broke into rows comes back whole from the program's
// own copy: no bar, no indentation and no line feed where a row ended, the
// space a break swallowed given back; a real line end stays.
TEST_F(SelectionMouse, AWrappedLineOfEverySegmentKindIsCopiedWhole) {
  std::string words;
  for (int i = 0; i < 40; ++i) words += "word" + std::to_string(i) + " ";
  // Trailing blanks are trimmed from a copy, so a space left at the end would make the comparison
  // fail.
  words.pop_back();
  // An address has no blank to break at, so its rows must be joined without a space, while the
  // rows of words need theirs back.
  const std::string address = "http://127.0.0.1:43117/?t=" + std::string(90, 'f') + "0123456789abcdef";
  struct Case {
    const char* kind;
    std::string text;
  };
  const Case cases[] = {
      {"system", "Panel: " + address},
      {"assistant", words},
      {"user", words},
      {"thinking", words},
      {"tools", "$ ls " + std::string(150, 'x') + "/end"},
  };
  for (const Case& c : cases) {
    m_->chatContent->Open(c.kind, "first line\n\n" + c.text);
    m_->refreshViewport();
    const int top = rowOf("first line");
    // The last four characters are enough to find the final row and are less likely than a longer
    // piece to be split by wrapping.
    const int bottom = rowOf(c.text.substr(c.text.size() - 4));
    ASSERT_GE(top, 0) << c.kind;
    ASSERT_GT(bottom, top + 1) << c.kind << ": the line is wrapped";
    drag(0, top, m_->chatWidth() - 1, bottom);
    ASSERT_FALSE(copied_.empty()) << c.kind;
    EXPECT_EQ(copied_.back(), "first line\n\n" + c.text) << c.kind;
    // Without this the next case would find the "first line" of the segment before it.
    m_->chatContent->Reset();
  }
}

TEST_F(SelectionMouse, InputSelectionStopsAtLineEndsAndCopies) {
  m_->input.SetValue("hello world\nab");
  const int top = m_->inputTextTopY();
  // The text begins at column 2, so columns 2 to 6 are the five letters of "hello". In the drag
  // further down, column 8 is therefore the "w" of "world".
  drag(2, top, 6, top);
  ASSERT_EQ(copied_.size(), 1u);
  EXPECT_EQ(copied_[0], "hello");
  EXPECT_EQ(m_->copyHint, T("copy.done"));
  EXPECT_NE(m_->View().content.find("\x1b[7mhello\x1b[27m"), std::string::npos) << "drawn reversed";
  drag(8, top, 60, top + 5);  // past the short line's end and below the text
  ASSERT_EQ(copied_.size(), 2u);
  EXPECT_EQ(copied_[1], "world\nab");
  key("x");  // any key drops the input selection
  EXPECT_FALSE(m_->inputSelecting);
}

// A long text goes into the input as a placeholder. The clipboard is changed before the second
// click so that a paste made over the transcript would show up in the value.
TEST_F(SelectionMouse, RightClickInTheInputPastesTheClipboard) {
  clip_ = std::string(900, 'c');
  mouse(5, m_->inputTextTopY(), term::MouseButton::kRight, term::MouseAction::kPress);
  EXPECT_EQ(m_->input.Value(), "[Pasted text #0]");
  clip_ = "short";
  mouse(5, 2, term::MouseButton::kRight, term::MouseAction::kPress);  // over the transcript: nothing
  EXPECT_EQ(m_->input.Value(), "[Pasted text #0]");
}

}  // namespace
}  // namespace mivra::tui

/*
 * Feeds small views to a Renderer and compares the terminal bytes it returns. The renderer
 * remembers what it last drew, so the order of Render calls within a test matters: the first draws
 * the whole screen, later ones send just the differences. Exact comparisons also prove that
 * nothing else was sent, while the substring searches leave the surrounding bytes open.
 */
#include <gtest/gtest.h>

#include "term/renderer.h"

namespace mivra::term {
namespace {

// The alternate screen is on, so a first render must switch to it and Teardown must leave it.
View frame(std::string content) {
  View v;
  v.content = std::move(content);
  v.alt_screen = true;
  return v;
}

TEST(TermRenderer, FirstFrameDrawsEverythingInOneSynchronizedUpdate) {
  Renderer r(10, 3);
  std::string out = r.Render(frame("one\ntwo\nthree"));
  EXPECT_EQ(out,
            "\x1b[?2026h\x1b[?1049h\x1b[H\x1b[2J"
            "\x1b[1;1Hone\x1b[K\x1b[2;1Htwo\x1b[K\x1b[3;1Hthree\x1b[K"
            "\x1b[?25l\x1b[?2026l");
}

TEST(TermRenderer, OnlyChangedLinesAreWritten) {
  Renderer r(10, 3);
  (void)r.Render(frame("one\ntwo\nthree"));
  EXPECT_EQ(r.Render(frame("one\nTWO\nthree")), "\x1b[?2026h\x1b[2;1HTWO\x1b[K\x1b[?2026l");
  EXPECT_EQ(r.Render(frame("one\nTWO\nthree")), "");  // idle: nothing at all
  // Fewer lines: the rest of the screen is cleared.
  EXPECT_EQ(r.Render(frame("one")), "\x1b[?2026h\x1b[2;1H\x1b[J\x1b[?2026l");
}

TEST(TermRenderer, StyledLinesAreResetAndWideLinesCut) {
  Renderer r(4, 2);
  std::string out = r.Render(frame("\x1b[31mredred\x1b[0m\n中文字"));
  EXPECT_NE(out.find("\x1b[1;1H\x1b[31mredr\x1b[0m\x1b[0m\x1b[K"), std::string::npos) << out;
  // Three wide characters need six cells and the screen has four, so the third is dropped whole.
  EXPECT_NE(out.find("\x1b[2;1H中文\x1b[K"), std::string::npos) << out;
}

TEST(TermRenderer, ModesFollowTheView) {
  Renderer r(10, 2);
  View v = frame("a");
  v.mouse = MouseMode::kCellMotion;
  v.cursor = CursorPos{3, 1};
  std::string out = r.Render(v);
  EXPECT_NE(out.find("\x1b[?1002h\x1b[?1006h"), std::string::npos);
  // CursorPos counts from 0 as column, row; the terminal counts from 1 as row, column, so {3, 1}
  // becomes 2;4.
  EXPECT_NE(out.find("\x1b[2;4H\x1b[?25h"), std::string::npos);
  v.mouse = MouseMode::kNone;
  v.cursor.reset();
  out = r.Render(v);
  // The text is unchanged, so no line is redrawn; just mouse reporting and the cursor are switched
  // off.
  EXPECT_EQ(out, "\x1b[?2026h\x1b[?1002l\x1b[?1006l\x1b[?25l\x1b[?2026l");
  EXPECT_EQ(r.Teardown(), "\x1b[?2004l\x1b[?25h\x1b[?1049l");
}

TEST(TermRenderer, TheCursorStyleIsSentWhenItChangesAndTheTerminalsOwnComesBackAtTheEnd) {
  Renderer r(10, 2);
  View v = frame("a");
  v.cursor = CursorPos{1, 0};
  v.cursor_style = {CursorShape::kBar, true, 51};
  std::string out = r.Render(v);
  // Colour 51 is a 256-colour palette index sent as RGB: 51 - 16 = 35 = 5*6 + 5, so no red, full
  // green and full blue.
  EXPECT_NE(out.find("\x1b[5 q\x1b]12;#00ffff\x07\x1b[1;2H\x1b[?25h"), std::string::npos) << out;
  EXPECT_EQ(r.Render(v), "") << "unchanged: nothing is sent again";
  // Hidden, the cursor keeps its style; a new colour alone sends only it.
  v.cursor.reset();
  EXPECT_EQ(r.Render(v).find(" q"), std::string::npos);
  v.cursor = CursorPos{1, 0};
  v.cursor_style.color = 31;
  out = r.Render(v);
  EXPECT_EQ(out.find(" q"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b]12;#0087af\x07"), std::string::npos) << out;
  v.cursor_style.blink = false;
  EXPECT_NE(r.Render(v).find("\x1b[6 q"), std::string::npos);
  EXPECT_EQ(r.Teardown(), "\x1b[?2004l\x1b[0 q\x1b]112\x07\x1b[?25h\x1b[?1049l");
}

TEST(TermRenderer, ResizeRedrawsInFull) {
  Renderer r(10, 2);
  (void)r.Render(frame("a\nb"));
  r.Resize(20, 2);
  std::string out = r.Render(frame("a\nb"));
  EXPECT_NE(out.find("\x1b[2J\x1b[1;1Ha\x1b[K\x1b[2;1Hb\x1b[K"), std::string::npos) << out;
}

TEST(TermRenderer, TabsAreExpandedAndNeverWrittenRaw) {
  Renderer r(8, 2);
  std::string out = r.Render(frame("a\tb\n\t\t\tx"));
  EXPECT_EQ(out.find('\t'), std::string::npos);
  // Tab stops are four columns apart: after "a" in column 0 the tab fills columns 1 to 3.
  EXPECT_NE(out.find("\x1b[1;1Ha   b\x1b[K"), std::string::npos);
  EXPECT_NE(out.find("\x1b[2;1H        \x1b[K"), std::string::npos);  // cut at the screen's width
}

}  // namespace
}  // namespace mivra::term

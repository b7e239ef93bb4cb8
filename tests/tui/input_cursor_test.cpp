// The input's cursor: the terminal's own cursor as a blinking bar in the
// theme's cursor colour, restyled when the terminal reports its background.

#include "tests/tui/session_fixture.h"
#include "tui/styles.h"

namespace mivra::tui {
namespace {

TEST_F(SessionLoop, TheInputCursorIsABlinkingBarInTheThemesCursorColour) {
  term::View v = m_->View();
  ASSERT_TRUE(v.cursor.has_value());
  EXPECT_EQ(v.cursor_style, (term::CursorStyle{term::CursorShape::kBar, true, 51}));

  m_->Update(term::BackgroundColorMsg{250, 250, 250});  // a light terminal
  v = m_->View();
  ASSERT_TRUE(v.cursor.has_value());
  EXPECT_EQ(v.cursor_style, (term::CursorStyle{term::CursorShape::kBar, true, 31}));

  m_->Update(term::BackgroundColorMsg{0, 0, 0});
  EXPECT_EQ(m_->View().cursor_style.color, 51);
}

}  // namespace
}  // namespace mivra::tui

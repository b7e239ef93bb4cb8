// The divider column's thumb and the offset a drag on it scrolls to.

#include "tui/scrollbar.h"

#include <gtest/gtest.h>

#include "term/ansi.h"
#include "tui/styles.h"

namespace mivra::tui {
namespace {

// The state holds total lines, visible lines and offset. For {100, 20, 40} on 20 cells the size is
// 20 * 20 / 100 = 4 and the start is (20 - 4) * 40 / 80 = 8, where 80 is the largest offset. Sizes
// round down, 14 * 20 / 100 to 2, but not below one cell.
TEST(ScrollbarTest, ThumbPositionAndSize) {
  struct Case {
    const char* name;
    ScrollState s;
    int count;
    std::optional<ScrollThumb> want;
  };
  const Case cases[] = {
      {"fits: none", {10, 19, 0}, 19, std::nullopt},
      {"exactly fits: none", {19, 19, 0}, 19, std::nullopt},
      {"top", {100, 20, 0}, 20, ScrollThumb{0, 4}},
      {"middle", {100, 20, 40}, 20, ScrollThumb{8, 4}},
      {"bottom", {100, 20, 80}, 20, ScrollThumb{16, 4}},
      {"offset past the end", {100, 20, 500}, 20, ScrollThumb{16, 4}},
      {"at least one cell", {10000, 20, 0}, 20, ScrollThumb{0, 1}},
      {"shorter track than viewport", {100, 20, 80}, 14, ScrollThumb{12, 2}},
      {"no track", {100, 20, 0}, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = scrollbarThumb(c.s, c.count);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->start, c.want->start) << c.name;
    EXPECT_EQ(got->size, c.want->size) << c.name;
  }
}

// Thumb and track use the same glyph, so only the styling tells them apart. Start 8 and size 4
// cover cells 8 to 11.
TEST(ScrollbarTest, DividersMarkTheThumbCells) {
  const std::vector<std::string> d = scrollbarDividers({100, 20, 40}, 20);
  ASSERT_EQ(d.size(), 20u);
  const std::string thumb = theme().styleThumb().Render("┃");
  for (size_t i = 0; i < d.size(); ++i) {
    EXPECT_EQ(term::Strip(d[i]), "┃");
    EXPECT_EQ(d[i] == thumb, i >= 8 && i < 12) << i;
  }
}

// The result depends on the row, not on the current offset. Row 10 of 20 gives 40, half of the
// largest offset 80. No value means there is nothing to scroll or no track.
TEST(ScrollbarTest, DragMapsTrackRowsToOffsets) {
  struct Case {
    const char* name;
    ScrollState s;
    int row, track;
    std::optional<int> want;
  };
  const Case cases[] = {
      {"row 0 is the top", {100, 20, 50}, 0, 20, 0},
      {"last row is the bottom", {100, 20, 0}, 19, 20, 80},
      {"middle", {100, 20, 0}, 10, 20, 40},
      {"below the track clamps", {100, 20, 0}, 40, 20, 80},
      {"thumb fills the track: bottom", {21, 20, 0}, 0, 1, 1},
      {"nothing to scroll", {20, 20, 0}, 5, 20, std::nullopt},
      {"no track", {100, 20, 0}, 5, 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(scrollOffsetForTrackRow(c.s, c.row, c.track), c.want) << c.name;
}

}  // namespace
}  // namespace mivra::tui

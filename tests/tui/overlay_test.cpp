// Blocks drawn over a frame, the dialog frame, and the panel's banner and
// version line.

#include "tui/overlay.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "term/ansi.h"
#include "term/width.h"
#include "tui/banner.h"

namespace mivra::tui {
namespace {

// The rows are joined without a closing "\n", so grid(4, 2, '.') is "....\n....", which is exactly
// two rows.
std::string grid(int w, int h, char c) {
  std::vector<std::string> rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), c));
  return base::Join(rows, "\n");
}

TEST(OverlayTest, CentredBlockKeepsTheRestOfEachRow) {
  // The newlines that end the block do not count as rows: two lines in five start at row (5 - 2) /
  // 2 = 1. Both lines start at column (10 - 2) / 2 = 4, since the widest one sets the left edge.
  const std::string out = overlayCentered(grid(10, 5, '.'), "ab\nc\n\n", 10, 5);
  EXPECT_EQ(out, "..........\n....ab....\n....c....\n..........\n..........");  // a short block line shortens its row
  const std::string styled = overlayCentered("\x1b[31m" + grid(6, 1, '.') + "\x1b[0m", "X", 6, 1);
  EXPECT_EQ(term::Strip(styled), "..X...");  // (6 - 1) / 2
  EXPECT_NE(styled.find("\x1b[31m.."), std::string::npos);  // the suffix keeps its colour
}

TEST(OverlayTest, BlockLargerThanTheFrameIsClipped) {
  // The four block rows are alike, so this settles how many rows survive, not which ones.
  const std::string out = overlayCentered(grid(4, 2, '.'), "123456\n123456\n123456\n123456", 4, 2);
  EXPECT_EQ(out, "123456\n123456");  // rows outside skipped; the frame's normalisation cuts columns
}

TEST(OverlayTest, TruncWidthCountsCells) {
  EXPECT_EQ(truncWidth("hello", 5), "hello");
  // The ellipsis takes one of the five cells, so only four letters stay. Text that fits exactly is
  // left whole.
  EXPECT_EQ(truncWidth("hello!", 5), "hell…");
  // These characters are two cells wide each: two of them and the ellipsis make 2 + 2 + 1 = 5.
  EXPECT_EQ(term::StringWidth(truncWidth("中文中文", 5)), 5);
  EXPECT_EQ(truncWidth("x", 0), "");
}

TEST(WrapModalTest, WidthIncludesBorderAndPaddingAndFollowsTheTerminal) {
  // A 120-cell terminal leaves maxW in charge, while 40 cells give a frame of 36, four fewer than
  // the terminal.
  for (auto [maxW, termW, want] : {std::tuple{56, 120, 56}, {56, 40, 36}}) {
    const std::string out = wrapModal("title\n" + std::string(100, 'w'), maxW, termW);
    const std::vector<std::string> lines = base::Split(term::Strip(out), "\n");
    for (const auto& l : lines) EXPECT_EQ(term::StringWidth(l), want) << maxW << "/" << termW;
    EXPECT_TRUE(lines.front().starts_with("╭─"));
    EXPECT_TRUE(lines.back().starts_with("╰─"));
    // A blank padding row lies between the border and the title, so the title is found at index 2.
    EXPECT_EQ(base::TrimSpace(lines[1]), "│" + std::string(static_cast<size_t>(want - 2), ' ') + "│");
    EXPECT_TRUE(lines[2].starts_with("│  title"));
  }
}

TEST(BannerTest, WidthDecidesBannerAndTag) {
  EXPECT_EQ(renderBanner(20), "");
  // The banner without its tag covers widths 21 to 25, and the tag appears from 26 on.
  for (auto [width, tagged] : {std::pair{30, true}, {26, true}, {25, false}, {21, false}}) {
    const std::vector<std::string> lines = base::Split(term::Strip(renderBanner(width)), "\n");
    ASSERT_EQ(lines.size(), 5u) << width;
    for (const auto& l : lines) EXPECT_EQ(term::StringWidth(l), width) << width;
    // "─" is several bytes long, so it is repeated by joining strings and not by a std::string
    // fill.
    EXPECT_EQ(lines[0], base::Join(std::vector<std::string>(static_cast<size_t>(width), "─"), ""));
    EXPECT_EQ(lines[3].find(" code") != std::string::npos, tagged) << width;
  }
}

TEST(BannerTest, VersionLineCentredWithUpgrade) {
  // An empty version reads "vdev", and its four cells in 30 leave (30 - 4) / 2 = 13 blanks on the
  // left.
  EXPECT_EQ(term::Strip(versionLine("", "", false, 30)), std::string(13, ' ') + "vdev");
  EXPECT_EQ(term::Strip(versionLine("1.2.0", "1.3.0", true, 30)), std::string(8, ' ') + "v1.2.0 ↑ 1.3.0");
  // Without a newer version there is no arrow, even with the flag set. Text wider than the line
  // gets no indent and is not cut.
  EXPECT_EQ(term::Strip(versionLine("1.2.0", "", true, 4)), "v1.2.0");
  EXPECT_EQ(padBannerRow("abc", 5), "abc  ");
  EXPECT_EQ(padBannerRow("abcdef", 5), "abcdef");
}

}  // namespace
}  // namespace mivra::tui

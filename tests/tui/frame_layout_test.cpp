// The frame: geometry at the sizes that matter, every frame exactly the
// terminal's size, where each piece lands, and the cursor's place.

#include "tui/frame_layout.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "term/ansi.h"
#include "term/cut.h"
#include "term/width.h"
#include "tui/styles.h"

namespace mivra::tui {
namespace {

TEST(FrameLayoutTest, GeometryBySize) {
  struct Case {
    int w, h;
    bool hidden;
    FrameGeometry want;
  };
  const Case cases[] = {
      {120, 40, false, {false, 32, 87, 35}},
      {80, 24, false, {false, 32, 47, 19}},
      {80, 24, true, {false, 0, 79, 19}},
      {40, 24, false, {false, 20, 19, 19}},
      {30, 7, false, {false, 15, 14, 2}},
      {29, 6, false, {true, 14, 14, 1}},
      {80, 6, false, {true, 32, 47, 1}},
      {1, 1, true, {true, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    const FrameGeometry g = layout(c.w, c.h, c.hidden);
    EXPECT_EQ(g.tooSmall, c.want.tooSmall) << c.w << "x" << c.h;
    EXPECT_EQ(g.panelWidth, c.want.panelWidth) << c.w << "x" << c.h;
    EXPECT_EQ(g.chatWidth, c.want.chatWidth) << c.w << "x" << c.h;
    EXPECT_EQ(g.viewportHeight, c.want.viewportHeight) << c.w << "x" << c.h;
  }
}

// A frame with something in every piece, sized as the session would size it.
FrameInput busyFrame(int w, int h, bool hidden = false) {
  FrameInput in;
  in.width = w;
  in.height = h;
  in.hideStatusPanel = hidden;
  const FrameGeometry g = layout(w, h, hidden);
  std::vector<std::string> rows;
  for (int i = 0; i < g.viewportHeight; ++i) rows.push_back("row" + std::to_string(i) + " 中文\x1b[1mbold\x1b[0m " + std::string(200, 'x'));
  in.viewport = base::Join(rows, "\n");
  in.scroll = {200, g.viewportHeight, 50};
  in.footer = "● idle " + std::string(300, '-');
  in.input = "first 第一行\nsecond\nthird";
  in.inputCursor = term::CursorPos{3, 1};
  in.panel = "Status\n" + std::string(100, 'p') + "\nmore";
  return in;
}

TEST(ComposeFrameTest, EveryLineIsExactlyTheTerminalWidth) {
  for (auto [w, h, hidden] : {std::tuple{120, 40, false}, {80, 24, false}, {80, 24, true}, {30, 7, false}, {40, 9, false}}) {
    const term::View v = composeFrame(busyFrame(w, h, hidden));
    const std::vector<std::string> lines = base::Split(v.content, "\n");
    ASSERT_EQ(lines.size(), static_cast<size_t>(h)) << w << "x" << h;
    const int c = layout(w, h, hidden).chatWidth;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(term::StringWidth(lines[i]), w) << w << "x" << h << " line " << i;
      EXPECT_EQ(term::Strip(term::Slice(lines[i], c, c + 1)), "┃") << w << "x" << h << " line " << i;
    }
    EXPECT_TRUE(v.alt_screen);
    EXPECT_EQ(v.mouse, term::MouseMode::kCellMotion);
  }
}

TEST(ComposeFrameTest, TooSmallShowsOnlyTheNotice) {
  for (auto [w, h] : {std::pair{29, 6}, {29, 40}, {80, 6}}) {
    const term::View v = composeFrame(busyFrame(w, h));
    EXPECT_EQ(v.content, "终端太小了。") << w << "x" << h;
    EXPECT_TRUE(v.alt_screen);
    EXPECT_FALSE(v.cursor.has_value());
  }
}

std::vector<std::string> plainLines(const term::View& v) { return base::Split(term::Strip(v.content), "\n"); }

TEST(ComposeFrameTest, QueuedLinesPushTheInputDownAndTheTranscriptShrinks) {
  FrameInput in = busyFrame(80, 24);
  in.queued = {"q1", "q2", "q3", "q4", "+3"};
  const term::View v = composeFrame(in);
  const auto lines = plainLines(v);
  EXPECT_TRUE(lines[13].starts_with("row18")) << lines[13];  // 14 transcript rows: the bottom ones
  EXPECT_TRUE(lines[14].starts_with("● idle -")) << lines[14];
  EXPECT_EQ(term::StringWidth(base::TrimSpace(term::Cut(lines[15], 47))), 0);
  EXPECT_TRUE(lines[16].starts_with("q1")) << lines[16];
  EXPECT_TRUE(lines[20].starts_with("+3")) << lines[20];
  EXPECT_TRUE(lines[21].starts_with("❱ first")) << lines[21];
  EXPECT_TRUE(lines[22].starts_with("  second")) << lines[22];
  ASSERT_TRUE(v.cursor.has_value());
  EXPECT_EQ(*v.cursor, (term::CursorPos{5, 22}));

  in.height = 8;  // room for two queued lines and one transcript row
  const auto small = plainLines(composeFrame(in));
  EXPECT_TRUE(small[1].starts_with("● idle -")) << small[1];
  EXPECT_TRUE(small[4].starts_with("q2")) << small[4];
  EXPECT_TRUE(small[5].starts_with("❱ first")) << small[5];
}

TEST(ComposeFrameTest, ShortTranscriptFromTheTopWithoutThumb) {
  FrameInput in = busyFrame(80, 24);
  in.viewport = "hello";
  in.scroll = {1, 19, 0};
  const auto lines = plainLines(composeFrame(in));
  EXPECT_TRUE(lines[0].starts_with("hello")) << lines[0];
  EXPECT_EQ(base::TrimSpace(term::Cut(lines[1], 47)), "");
  const std::string raw = composeFrame(in).content;
  EXPECT_EQ(raw.find(theme().styleThumb().Render("┃")), std::string::npos);
}

TEST(ComposeFrameTest, CursorHiddenAndMouseHandedBack) {
  FrameInput in = busyFrame(80, 24);
  in.hideCursor = true;
  in.mouseReporting = false;
  const term::View v = composeFrame(in);
  EXPECT_FALSE(v.cursor.has_value());
  EXPECT_EQ(v.mouse, term::MouseMode::kNone);
}

TEST(ComposeFrameTest, CopyHintStaysInsideTheFrame) {
  struct Case {
    CopyHint hint;
    int row, col;
  };
  const Case cases[] = {
      {{"copied", 10, 3}, 3, 11},
      {{"copied", 78, 3}, 3, 80 - 8},  // moved left to end on the last column
      {{"copied", 10, 30}, 23, 11},    // below the frame: the last row
      {{"copied", -5, -2}, 0, 0},
  };
  for (const auto& c : cases) {
    FrameInput in = busyFrame(80, 24);
    in.copyHint = c.hint;
    const auto lines = plainLines(composeFrame(in));
    EXPECT_EQ(term::Slice(lines[static_cast<size_t>(c.row)], c.col, c.col + 8), " copied ") << c.hint.x << "," << c.hint.y;
  }
}

TEST(ComposeFrameTest, PaletteEndsAboveTheInputOrStartsAtTheTop) {
  FrameInput in = busyFrame(80, 24);
  in.palette = "/a\n/b\n/c";
  in.paletteRows = 3;
  auto lines = plainLines(composeFrame(in));
  EXPECT_TRUE(lines[18].starts_with("/a")) << lines[18];
  EXPECT_TRUE(lines[20].starts_with("/c")) << lines[20];
  EXPECT_TRUE(lines[21].starts_with("❱ first")) << lines[21];

  std::vector<std::string> many;
  for (int i = 0; i < 31; ++i) many.push_back("/cmd" + std::to_string(i));
  in.palette = base::Join(many, "\n");
  in.paletteRows = 31;
  lines = plainLines(composeFrame(in));
  EXPECT_TRUE(lines[0].starts_with("/cmd0")) << lines[0];
  EXPECT_TRUE(lines[23].starts_with("/cmd23")) << lines[23];  // covers the input rows
}

TEST(ComposeFrameTest, DialogsDrawnCentredLaterOverEarlier) {
  FrameInput in = busyFrame(80, 24);
  in.dialogs = {"AAAAAA\nAAAAAA\nAAAAAA\n", "BB"};
  const auto lines = plainLines(composeFrame(in));
  EXPECT_EQ(term::Slice(lines[10], 37, 43), "AAAAAA");
  EXPECT_EQ(term::Slice(lines[11], 37, 43), "AABBAA");  // (80 - 2) / 2: column 39
  EXPECT_EQ(term::Slice(lines[12], 37, 43), "AAAAAA");
  for (const auto& l : lines) EXPECT_EQ(term::StringWidth(l), 80);
}

// A session composes every frame with one cache, which keeps the rows it
// measured; each frame must be the one composed from nothing. The steps
// scroll rows up, change one row, the panel, the size and the panel's
// presence, open overlays, and put in what fits rows only as a whole: tabs,
// a carriage return, a wide character across the chat edge, a broken escape
// sequence and a character that joins the cluster after it. Then rows that
// fit stream in, scroll back, the thumb moves, the input is typed in, the
// cursor blinks, the theme changes and the size changes while all is kept.
TEST(ComposeFrameTest, CachedFramesEqualFreshOnes) {
  FrameCache cache;
  FrameInput in = busyFrame(120, 40);
  auto step = [&](const std::string& what) {
    const term::View fresh = composeFrame(in);
    const term::View cached = composeFrame(in, cache);
    EXPECT_EQ(cached.content, fresh.content) << what;
    EXPECT_EQ(cached.cursor, fresh.cursor) << what;
  };
  std::vector<std::string> rows = base::Split(in.viewport, "\n");
  step("first");
  step("unchanged");
  for (int i = 0; i < 3; ++i) {
    rows.erase(rows.begin());
    rows.push_back("streamed " + std::to_string(i) + " \x1b[38;5;2mgreen\x1b[0m");
    in.viewport = base::Join(rows, "\n");
    in.scroll.offset++;
    step("scrolled " + std::to_string(i));
  }
  rows[5] = "\tindented\twith tabs";
  rows[6] = std::string(86, 'w') + "中文";  // the wide cell straddles the chat edge
  rows[7] = "broken \x1b[38;5";
  rows[8] = "prefix mark \xD8\x80";  // U+0600 joins what follows it
  in.viewport = base::Join(rows, "\n");
  step("awkward rows");
  in.footer = "footer\rwith a carriage return";
  step("carriage return");
  in.footer = "● idle";
  in.panel = "Status\n\tchanged panel";
  step("panel with a tab");
  in.panel = "Status\nplain";
  step("panel");
  for (auto [w, h, hidden] : {std::tuple{80, 24, false}, {80, 24, true}, {100, 30, false}, {31, 7, false}}) {
    in.width = w;
    in.height = h;
    in.hideStatusPanel = hidden;
    step("resized to " + std::to_string(w) + "x" + std::to_string(h) + (hidden ? " without panel" : ""));
  }
  in.copyHint = {"copied", 10, 3};
  step("copy hint");
  in.copyHint = {};
  in.palette = "/a\n/b";
  in.paletteRows = 2;
  step("palette");
  in.palette.clear();
  in.paletteRows = 0;
  in.dialogs = {"dialog\nbody"};
  step("dialog");
  in.dialogs.clear();
  step("dialog closed");
  // The left column's lines come from several pieces, each split apart.
  in.width = 120;
  in.height = 40;
  in.queued = {"queued one", "queued\nover two lines", "queued three"};
  in.footer = "footer\nover two lines";
  in.input = "";
  step("queued lines, a footer of two lines, no input");
  in.viewport = "short\ntranscript";
  step("fewer transcript rows than room");
  rows[9] = "row with a carriage\rreturn";
  in.viewport = base::Join(rows, "\n");
  step("carriage return in the transcript");
  in.hideStatusPanel = true;
  step("panel hidden");
  in.hideStatusPanel = false;
  step("the same panel shown again");

  // Rows that fit the chat width, each padded from its own measure: plain,
  // closed by sequences, exactly the width, nothing but sequences, broken
  // at the end, and ending in a character that joins the padding's first
  // space, behind a sequence or not; and a row repeated.
  std::vector<std::string> fit;
  for (int i = 0; i < 35; ++i) fit.push_back("fit " + std::to_string(i) + (i % 2 ? " \x1b[32mgreen\x1b[0m" : ""));
  fit[3] = std::string(87, 'e');
  fit[4] = "mark \xD8\x80\x1b[0m";
  fit[5] = "\x1b[1m\x1b[0m";
  fit[6] = "ends broken \x1b[";
  fit[7] = "";
  fit[8] = fit[9] = fit[10] = "the same row thrice";
  fit[11] = "prefix mark \xD8\x80";
  in.viewport = base::Join(fit, "\n");
  in.queued.clear();
  in.footer = "● idle";
  in.input = "";
  in.scroll = {200, 35, 50};
  step("rows that fit");
  // Streaming: the rows move up by one to three at a time and the last one
  // grows; then the transcript is scrolled back, rows moving down.
  for (int i = 0; i < 6; ++i) {
    const int up = i % 3 + 1;
    fit.erase(fit.begin(), fit.begin() + up);
    for (int k = 0; k < up; ++k) fit.push_back("new " + std::to_string(i) + "." + std::to_string(k));
    fit.back() += " growing \x1b[36mcyan\x1b[0m";
    in.viewport = base::Join(fit, "\n");
    in.scroll.offset += up;
    step("streamed by " + std::to_string(up));
  }
  fit.insert(fit.begin(), {"earlier a", "earlier b"});
  fit.resize(35);
  in.viewport = base::Join(fit, "\n");
  in.scroll.offset -= 2;
  step("scrolled back");
  // The thumb moves to the bottom and the top, and goes when all fits.
  in.scroll.offset = 165;
  step("thumb at the bottom");
  in.scroll.offset = 0;
  step("thumb at the top");
  in.scroll = {35, 35, 0};
  step("no thumb");
  // Typing, the cursor moving and blinking.
  in.input = "t";
  in.inputCursor = term::CursorPos{1, 0};
  step("typed");
  in.input = "ty\x1b[7m \x1b[0m";
  in.inputCursor = term::CursorPos{2, 0};
  step("typed again");
  in.hideCursor = true;
  step("blink off");
  in.hideCursor = false;
  step("blink on");
  // The theme redraws the track, the thumb and the prompt.
  in.scroll = {200, 35, 80};
  applyTheme(false);
  step("light theme");
  applyTheme(true);
  step("dark theme");
  // Resized while every piece is kept, and back.
  in.width = 100;
  in.height = 30;
  step("resized while kept");
  in.width = 120;
  in.height = 40;
  step("resized back");
}

TEST(NormalizeFrameTest, PadsCutsAndKeepsEscapes) {
  const std::string out = normalizeFrame("\x1b[31mred\x1b[0m\nab中\n" + std::string(10, 'z') + "\nextra", 4, 5);
  const std::vector<std::string> lines = base::Split(out, "\n");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "\x1b[31mred\x1b[0m ");
  EXPECT_EQ(lines[1], "ab中");
  EXPECT_EQ(lines[2], "zzzz");
  EXPECT_EQ(lines[4], "    ");
  EXPECT_EQ(term::StringWidth(normalizeFrame("abc中", 4, 1)), 4);  // a wide cell across the edge
}

}  // namespace
}  // namespace mivra::tui

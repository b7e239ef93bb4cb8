#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "term/cut.h"
#include "term/layout.h"
#include "term/spinner.h"
#include "term/style.h"
#include "term/textarea.h"
#include "term/textinput.h"
#include "term/viewport.h"
#include "term/width.h"

namespace mivra::term {
namespace {

KeyMsg key(std::string name) {
  KeyMsg k;
  k.name = name;
  if (name == "space") k.text = " ";
  else if (StringWidth(name) == 1 || (name.size() > 1 && static_cast<unsigned char>(name[0]) >= 0x80)) k.text = name;
  return k;
}

TEST(TermStyle, BorderPaddingAndTotalWidth) {
  Style s;
  s.Border(BorderKind::kRounded).Padding(1, 2).Width(12);
  std::string out = s.Render("hello world wraps");
  EXPECT_EQ(out,
            "╭──────────╮\n"
            "│          │\n"
            "│  hello   │\n"
            "│  world   │\n"
            "│  wraps   │\n"
            "│          │\n"
            "╰──────────╯");
  for (auto& line : SplitLines(out)) EXPECT_EQ(StringWidth(line), 12);
  EXPECT_EQ(Style().Bold().Foreground(51).Render("x"), "\x1b[1;38;5;51mx\x1b[0m");
  EXPECT_EQ(Style().Height(3).Width(2).Render("a"), "a \n  \n  ");
}

TEST(TermLayout, JoinAndOverlay) {
  EXPECT_EQ(JoinVertical({"ab", "中文字"}), "ab    \n中文字");
  EXPECT_EQ(JoinHorizontal({"a\nb\nc", "xy"}), "axy\nb  \nc  ");
  // The overlay keeps the styles on both sides of the block.
  EXPECT_EQ(PlaceOverlay("\x1b[31mabcdef\x1b[0m\n123456", "XY", 2, 1),
            "\x1b[31mabcdef\x1b[0m\n12XY56");
  EXPECT_EQ(SpliceCells("\x1b[31mabcdef\x1b[0m", "XY", 2, 2), "\x1b[31mab\x1b[0mXY\x1b[31mef\x1b[0m");
  EXPECT_EQ(SpliceCells("ab", "XY", 4, 2), "ab  XY");
}

TEST(TermViewport, ScrollsWrappedRows) {
  Viewport v(4, 2);
  v.SetContent("abcdefgh\nij\nkl");
  EXPECT_EQ(v.TotalLineCount(), 4);  // the first line wraps into two rows
  EXPECT_TRUE(v.AtTop());
  EXPECT_EQ(v.View(), "abcd\nefgh");
  v.GotoBottom();
  EXPECT_TRUE(v.AtBottom());
  EXPECT_EQ(v.YOffset(), 2);
  EXPECT_EQ(v.View(), "ij  \nkl  ");
  v.SetYOffset(99);
  EXPECT_EQ(v.YOffset(), 2);
  v.PageUp();
  EXPECT_EQ(v.YOffset(), 0);
  v.LineDown(1);
  EXPECT_EQ(v.View(), "efgh\nij  ");
  // Streaming onto the end re-wraps only the tail and gives the same rows as
  // a fresh viewport.
  v.SetContent("abcdefgh\nij\nklmnop");
  Viewport fresh(4, 2);
  fresh.SetContent("abcdefgh\nij\nklmnop");
  EXPECT_EQ(v.TotalLineCount(), fresh.TotalLineCount());
  v.GotoBottom();
  fresh.GotoBottom();
  EXPECT_EQ(v.View(), fresh.View());
  // Replacing what follows a known unchanged part, the cut mid-line, gives
  // the rows a whole new content gives.
  for (size_t keep : {size_t{0}, size_t{5}, size_t{9}, size_t{12}, size_t{99}}) {
    Viewport r(4, 2);
    r.SetContent("abcdefgh\nij\nkl");
    const std::string next = "abcdefgh\nij\nklmnop\nqrstuvw";
    r.ReplaceFrom(keep, std::string_view(next).substr(std::min(keep, std::string("abcdefgh\nij\nkl").size())));
    Viewport whole(4, 2);
    whole.SetContent(next);
    EXPECT_EQ(r.TotalLineCount(), whole.TotalLineCount()) << keep;
    r.GotoBottom();
    whole.GotoBottom();
    EXPECT_EQ(r.View(), whole.View()) << keep;
  }
  // Rows already shown and then wrapped again at another width are measured
  // again.
  v.SetSize(3, 2);
  fresh.SetSize(3, 2);
  v.GotoBottom();
  fresh.GotoBottom();
  EXPECT_EQ(v.View(), fresh.View());
  EXPECT_EQ(v.View(), "klm\nnop");
  Viewport short_one(3, 3);
  short_one.SetContent("x");
  EXPECT_EQ(short_one.View(), "x  \n   \n   ");
}

// A line is kept as it stands only where cutting it would give it back
// unchanged: every row is the one CutRows gives, also after the content is
// replaced from a point among rows that had to be cut.
TEST(TermViewport, RowsAreTheCutRowsOfEachLine) {
  const int w = 6;
  const std::vector<std::string> lines = {
      "abcdef",                  // exactly the width
      "abcdefg",                 // one cell over
      "a\tb",                    // a tab, expanded
      "\x1b[31mred\x1b[0m",       // complete escapes, no cell
      "ab\x1b[31",               // a broken escape, dropped
      "\xe2\x94\x82 \xe4\xb8\xad\xe6\x96\x87" "ab",  // a bar and wide characters, 6 cells
      "ab\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97",  // 8 cells: cut before the last
      "e\xcc\x81" "e\xcc\x81",       // combining marks after ASCII
      "#\xef\xb8\x8f#\xef\xb8\x8f#\xef\xb8\x8f",  // keycaps: ASCII and VS16, two cells each
      "",
  };
  std::string content;
  std::vector<std::string> want;
  for (const std::string& line : lines) {
    content += (content.empty() && want.empty() ? "" : "\n") + line;
    for (const std::string& row : CutRows(line, w)) want.push_back(PadRight(row, w));
  }
  auto rowsOf = [&](Viewport& v) {
    std::vector<std::string> got;
    for (int r = 0; r < v.TotalLineCount(); ++r) {
      v.SetYOffset(r);
      got.push_back(v.View());
    }
    return got;
  };
  Viewport v(w, 1);
  v.SetContent(content);
  EXPECT_EQ(rowsOf(v), want);
  // Replaced from within the cut rows: the rows before stay, those after are
  // made again.
  Viewport r(w, 1);
  r.SetContent(content + "\nzzzzzzzzzz\n\tq");
  r.ReplaceFrom(content.find("ab\x1b"), std::string_view(content).substr(content.find("ab\x1b")));
  EXPECT_EQ(rowsOf(r), want);
}

TEST(TermTextInput, LimitScrollAndMask) {
  TextInput in;
  in.prompt = "> ";
  in.placeholder = "name";
  in.char_limit = 5;
  in.width = 3;
  EXPECT_NE(in.View().find("name"), std::string::npos);
  in.Focus();
  in.Update(PasteMsg{"中文abcdef"});
  EXPECT_EQ(in.Value(), "中文abc");  // limit counts code points
  EXPECT_EQ(in.View(), "> bc\x1b[7m \x1b[0m");  // scrolled so the cursor's cell fits, drawn reversed
  EXPECT_EQ(in.Cursor()->x, 4);
  in.Update(key("home"));
  EXPECT_EQ(in.View(), "> \x1b[7m中\x1b[0m");
  in.echo = EchoMode::kPassword;
  in.SetValue("ab");
  EXPECT_EQ(in.View(), "> ••\x1b[7m \x1b[0m");
  in.Update(key("backspace"));
  EXPECT_EQ(in.Value(), "a");
  in.Blur();
  EXPECT_EQ(in.View(), "> •") << "no cursor drawn without focus";
  EXPECT_FALSE(in.Update(key("x")));
  EXPECT_FALSE(in.Cursor());
}

TEST(TermTextArea, EditsWrapsAndScrolls) {
  TextArea ta;
  ta.SetWidth(4);
  ta.SetHeight(2);
  ta.placeholder = "type";
  EXPECT_EQ(ta.View(), "\x1b[38;5;240mtype\x1b[0m\n    ");
  ta.Focus();
  for (auto k : {"a", "b", "c", "d", "e"}) ta.Update(key(k));
  EXPECT_EQ(ta.View(), "abcd\ne   ");
  EXPECT_EQ(ta.Line(), 0);
  EXPECT_EQ(ta.Column(), 5);
  EXPECT_EQ(*ta.Cursor(), (CursorPos{1, 1}));
  ta.Update(key("ctrl+j"));
  ta.Update(PasteMsg{"中文\nxy"});
  EXPECT_EQ(ta.Value(), "abcde\n中文\nxy");
  EXPECT_EQ(ta.Line(), 2);
  EXPECT_EQ(ta.Column(), 2);
  // Height 2: the view scrolled to keep the cursor row.
  EXPECT_EQ(ta.View(), "中文\nxy  ");
  EXPECT_EQ(*ta.Cursor(), (CursorPos{2, 1}));
  ta.Update(key("up"));
  EXPECT_EQ(ta.Line(), 1);
  EXPECT_EQ(ta.Column(), 1);  // column 2 cells lands after the first wide character
  ta.Update(key("home"));
  ta.Update(key("backspace"));
  EXPECT_EQ(ta.Value(), "abcde中文\nxy");
  ta.SetValue("");
  EXPECT_EQ(ta.Value(), "");
  EXPECT_EQ(*ta.Cursor(), (CursorPos{0, 0}));
}

// The view is kept between changes: after every kind of change it must be
// the one an area that went through the same changes draws afresh.
TEST(TermTextArea, KeptViewFollowsEveryChange) {
  using Step = std::function<void(TextArea&)>;
  const std::vector<std::pair<std::string, Step>> steps = {
      {"placeholder", [](TextArea& t) { t.placeholder = "type here"; }},
      {"placeholder style", [](TextArea& t) { t.placeholder_style = Style().Foreground(33); }},
      {"focus", [](TextArea& t) { t.Focus(); }},
      {"typed", [](TextArea& t) { t.Update(key("a")); }},
      {"pasted", [](TextArea& t) { t.Update(PasteMsg{"bcdefgh中文\nxy"}); }},
      {"up", [](TextArea& t) { t.Update(key("up")); }},
      {"backspace", [](TextArea& t) { t.Update(key("backspace")); }},
      {"line break", [](TextArea& t) { t.Update(key("ctrl+j")); }},
      {"narrower", [](TextArea& t) { t.SetWidth(3); }},
      {"taller", [](TextArea& t) { t.SetHeight(4); }},
      {"cursor set", [](TextArea& t) { t.SetCursor(0, 0); }},
      {"inserted", [](TextArea& t) { t.InsertString("zz"); }},
      {"value set", [](TextArea& t) { t.SetValue("v"); }},
      {"reset", [](TextArea& t) { t.Reset(); }},
      {"placeholder again", [](TextArea& t) { t.placeholder = "other"; }},
  };
  TextArea kept;
  kept.SetWidth(5);
  kept.SetHeight(2);
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i].second(kept);
    TextArea fresh;
    fresh.SetWidth(5);
    fresh.SetHeight(2);
    for (size_t j = 0; j <= i; ++j) steps[j].second(fresh);
    EXPECT_EQ(kept.View(), fresh.View()) << steps[i].first;
    EXPECT_EQ(kept.View(), fresh.View()) << steps[i].first << ", asked again";
  }
}

TEST(TermTextArea, PastedLineBreaksOfEveryKindAreKept) {
  // Terminals deliver a paste's line breaks as CR.
  const struct {
    const char* paste;
    const char* value;
  } cases[] = {
      {"a\rb", "a\nb"}, {"a\r\nb", "a\nb"}, {"a\nb", "a\nb"}, {"a\r\rb", "a\n\nb"}, {"a\n\rb", "a\n\nb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.paste)));
    TextArea ta;
    ta.Focus();
    ta.Update(PasteMsg{c.paste});
    EXPECT_EQ(ta.Value(), c.value);
  }
}

// A family typed code point by code point, an accent typed after its letter
// and a flag are each one character to the cursor.
TEST(TermTextInput, EditsByGraphemeCluster) {
  const std::string family = "👨\u200d👩\u200d👧";
  TextInput in;
  in.Focus();
  for (auto k : {"x", "👨", "\u200d", "👩", "\u200d", "👧"}) in.Update(key(k));
  EXPECT_EQ(in.Value(), "x" + family);
  EXPECT_EQ(in.Position(), 6);  // positions count code points, as callers count text
  EXPECT_EQ(in.Cursor()->x, 3);
  in.Update(key("left"));
  EXPECT_EQ(in.Cursor()->x, 1);
  in.Update(key("e"));
  in.Update(key("\u0301"));
  EXPECT_EQ(in.Value(), "xe\u0301" + family);
  EXPECT_EQ(in.Cursor()->x, 2);
  in.SetCursor(4);  // inside the family: moved to its end
  EXPECT_EQ(in.Position(), 8);
  in.SetCursor(2);  // inside "e" + accent
  EXPECT_EQ(in.Position(), 3);
  in.Update(key("backspace"));
  EXPECT_EQ(in.Value(), "x" + family);
  in.Update(key("delete"));
  EXPECT_EQ(in.Value(), "x");
}

TEST(TermTextArea, EditsByGraphemeCluster) {
  TextArea ta;
  ta.SetWidth(10);
  ta.Focus();
  ta.Update(PasteMsg{"ab👨\u200d👩\u200d👧"});
  EXPECT_EQ(ta.Column(), 7);  // code points, as callers count text
  EXPECT_EQ(*ta.Cursor(), (CursorPos{4, 0}));
  ta.Update(key("backspace"));
  EXPECT_EQ(ta.Value(), "ab");
  ta.Update(key("🇩"));
  ta.Update(key("🇪"));
  ta.Update(key("left"));
  EXPECT_EQ(ta.Column(), 2);
  EXPECT_EQ(*ta.Cursor(), (CursorPos{2, 0}));
}

TEST(TermEditing, PastedControlsNeverReachTheText) {
  const std::string paste = "a\xc2\x9b" "31m\x07\x1b[2Jb\tc\xff";
  TextInput in;
  in.Focus();
  in.Update(PasteMsg{paste});
  EXPECT_EQ(in.Value(), "a31m[2Jb c\xef\xbf\xbd");
  TextArea ta;
  ta.Focus();
  ta.Update(PasteMsg{paste});
  EXPECT_EQ(ta.Value(), "a31m[2Jb    c\xef\xbf\xbd");
}

TEST(TermCodePoints, InvalidBytesBecomeReplacementCharacters) {
  using V = std::vector<std::string>;
  const std::string bad = "\xef\xbf\xbd";
  const struct {
    const char* name;
    std::string text;
    V want;
  } cases[] = {
      {"valid", "a中😀", {"a", "中", "😀"}},
      {"stray byte", "a\xff", {"a", bad}},
      {"cut short", "\xe4\xb8", {bad, bad}},
      {"overlong escape", "\xc1\x9b", {bad, bad}},
      {"surrogate", "\xed\xa0\x80", {bad, bad, bad}},
  };
  for (const auto& c : cases) EXPECT_EQ(CodePoints(c.text), c.want) << c.name;
}

TEST(TermSpinner, AdvancesOnlyOnItsOwnTick) {
  Spinner s;
  Spinner other;
  std::string first = s.View();
  EXPECT_FALSE(s.Update(SpinnerTickMsg{other.id(), 0}));
  EXPECT_EQ(s.View(), first);
  EXPECT_TRUE(s.Update(SpinnerTickMsg{s.id(), 0}));
  EXPECT_NE(s.View(), first);
  EXPECT_FALSE(s.Update(SpinnerTickMsg{s.id(), 0}));  // stale
}

}  // namespace
}  // namespace mivra::term

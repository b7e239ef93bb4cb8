// The question card as drawn, its keys from opening to the closing answer,
// the transcript record and the answer document.

#include "tui/ask_card.h"

#include <gtest/gtest.h>

#include "term/ansi.h"
#include "term/cut.h"
#include "term/layout.h"
#include "term/style.h"
#include "term/width.h"
#include "tui/styles.h"

namespace mivra::tui {
namespace {

using namespace std::chrono_literals;
using agent::AskOption;
using agent::AskQuestion;
using Kind = AskKeyOutcome::Kind;

// The card takes the time as an argument, so a fixed instant makes the drawing repeatable. Elapsed
// time zero is also where the blinking warning starts its first phase.
const std::chrono::system_clock::time_point kEpoch{};

// Each option is a pair of texts: the first is drawn on the card and written to the record, the
// second is returned in the answer.
AskQuestion question(std::string text, bool multiple, std::vector<AskOption> options) {
  return AskQuestion{std::move(text), multiple, std::move(options)};
}

// Cards are set up through open(), which also gives askSelected one row per question and one flag
// per option. A card filled in by hand would lack those flags.
AskCard opened(std::vector<AskQuestion> qs) {
  AskCard c;
  c.open(std::move(qs));
  return c;
}

// One question with two options, and a set of three.
AskCard single() { return opened({question("Which database?", false, {{"Postgres", "pg"}, {"SQLite", "sqlite"}})}); }
// The middle question takes several choices and the outer two take one. The last has a single
// option, so a cursor carried over from a longer question would point outside it.
AskCard three() {
  return opened({question("Q1", false, {{"a", "a"}, {"b", "b"}}),
                 question("Q2", true, {{"Red", "r"}, {"Green", "g"}, {"Blue", "b"}}),
                 question("Q3", false, {{"yes", "y"}})});
}

// The keys change the card in place, and the outcome of the last key is the one returned. What
// earlier keys reported is dropped, so a test that cares about one must end its list there.
AskKeyOutcome press(AskCard& c, std::initializer_list<const char*> keys) {
  AskKeyOutcome out;
  for (const char* k : keys) out = askKey(c, k);
  return out;
}

std::vector<std::string> shown(const AskCard& c) { return term::SplitLines(term::Strip(askUserBlock(c, kEpoch))); }
// Two columns of padding on each side of 54 cells make 58 between the borders and 60 for the whole
// row.
std::string cardRow(std::string_view text) { return "│  " + term::PadRight(text, 54) + "  │"; }

TEST(AskCardTest, DrawsOneQuestionInARoundedCard) {
  std::string top = "╭", bottom = "╰";
  for (int i = 0; i < 58; ++i) top += "─", bottom += "─";
  const std::vector<std::string> want = {
      top + "╮",          cardRow(""),
      cardRow("请选择   (单选)"), cardRow(""),
      cardRow("Which database?"), cardRow(""),
      cardRow("▸ ○ Postgres"),     cardRow("  ○ SQLite"),
      cardRow(""),               cardRow("↑↓ 移动 · 空格 选择 · Enter 提交 · Esc 取消"),
      cardRow(""),               bottom + "╯",
  };
  EXPECT_EQ(shown(single()), want);

  AskCard none = single();
  // The set has one question, so index 1 is past its end. The block is then an empty string, not a
  // frame without content.
  none.askQIdx = 1;
  EXPECT_EQ(askUserBlock(none, kEpoch), "");
}

TEST(AskCardTest, TitleHintMarksAndWarningFollowTheShownQuestion) {
  AskCard c = three();
  // "right" shows the second question with the cursor on Red, "down" moves to Green and "space"
  // ticks it. This question takes several choices, so its marks are boxes and not the circles of a
  // single choice.
  press(c, {"right", "down", "space"});
  auto lines = shown(c);
  EXPECT_EQ(lines[2], cardRow("需求确认  2/3   (多选)"));
  EXPECT_EQ(lines[6], cardRow("  ☐ Red"));
  EXPECT_EQ(lines[7], cardRow("▸ ☑ Green"));
  EXPECT_EQ(lines[8], cardRow("  ☐ Blue"));
  // 55 cells: the last character wraps inside the card.
  EXPECT_EQ(lines[10], cardRow("↑↓ 移动 · 空格 选择 · Enter 下一题 · ←→ 切题 · Esc 取"));
  EXPECT_EQ(lines[11], cardRow("消"));

  // Nothing is chosen on the last question, so Enter warns instead of closing the card. The rows
  // read below exist only with that warning, hence the ASSERT.
  press(c, {"right", "enter"});
  ASSERT_TRUE(c.askWarn);
  lines = shown(c);
  EXPECT_EQ(lines[2], cardRow("需求确认  3/3   (单选)"));
  EXPECT_EQ(lines[7], cardRow(""));
  EXPECT_EQ(lines[8], cardRow("⚠ 请先用【空格】选中,再按回车"));
  // On the last question Enter submits, so the hint says 提交 where the question before it said 下一题.
  EXPECT_EQ(lines[10], cardRow("↑↓ 移动 · 空格 选择 · Enter 提交 · ←→ 切题 · Esc 取消"));

  // The warning alternates its colour every 350 ms of wall-clock time.
  const std::string on = term::Style().Bold().Foreground(196).Sgr() + "⚠";
  const std::string off = term::Style().Bold().Foreground(88).Sgr() + "⚠";
  // The colour follows the whole number of 350 ms steps since the epoch, even for the first colour
  // and odd for the second: 349 ms is step 0, 350 ms is step 1 and 700 ms is step 2. Both sides of
  // the change are tested.
  for (auto [at, want, other] : {std::tuple{0ms, on, off}, {349ms, on, off}, {350ms, off, on}, {700ms, on, off}}) {
    const std::string card = askUserBlock(c, kEpoch + at);
    EXPECT_NE(card.find(want), std::string::npos) << at.count();
    EXPECT_EQ(card.find(other), std::string::npos) << at.count();
  }
}

TEST(AskCardTest, OptionStylesShowChoiceAndCursor) {
  AskCard c = opened({question("Q", false, {{"one", "1"}, {"two", "2"}, {"three", "3"}})});
  // Choosing the first option and then moving down parts the choice from the cursor. The three
  // rows then show three states: chosen, under the cursor, and neither.
  press(c, {"space", "down"});
  const std::string card = askUserBlock(c, kEpoch);
  EXPECT_NE(card.find(term::Style().Bold().Foreground(10).Sgr() + "  ● one"), std::string::npos);
  EXPECT_NE(card.find(term::Style().Foreground(colors().colorText).Sgr() + "▸ ○ two"), std::string::npos);
  EXPECT_NE(card.find(term::Style().Foreground(colorDim).Sgr() + "  ○ three"), std::string::npos);
}

TEST(AskCardTest, ModelTextIsDrawnWithoutControlSequencesAndWrapsInside) {
  // The question holds a clipboard-write sequence and a clear-screen sequence around ordinary
  // words, and the option has colour codes in its label and its value. What may reach the card is
  // "Pick one", the run of w's and "red".
  AskCard c = opened({question("\x1b]52;c;cGF5bG9hZA==\x07Pick \x1b[2Jone " + std::string(70, 'w'), false,
                               {{"\x1b[31mred\x1b[0m", "\x1b[31m"}})});
  const std::string card = askUserBlock(c, kEpoch);
  EXPECT_EQ(card.find("\x1b]52"), std::string::npos);
  EXPECT_EQ(card.find("\x1b[2J"), std::string::npos);
  const auto lines = term::SplitLines(card);
  for (const auto& line : lines) EXPECT_EQ(term::StringWidth(line), 60) << line;
  EXPECT_EQ(term::Strip(lines[4]), cardRow("Pick one"));
  // The 70 w's have no blank to break at and do not fit after "Pick one". They move to a row of
  // their own, fill its 54 cells and leave 16 for the next.
  EXPECT_EQ(term::Strip(lines[5]), cardRow(std::string(54, 'w')));
  EXPECT_EQ(term::Strip(lines[6]), cardRow(std::string(16, 'w')));
  EXPECT_EQ(term::Strip(lines[8]), cardRow("▸ ○ red"));

  press(c, {"space"});
  const AskKeyOutcome out = askKey(c, "enter");
  // The record has the same cleaned text as the card but none of its line breaks, since it is not
  // tied to the card's width.
  EXPECT_EQ(out.record, "❓ Pick one " + std::string(70, 'w') + " → **red**");
  // The answer echoes the model's own texts; the model, not the terminal, reads it.
  EXPECT_NE(out.answer.find(R"("selected":["\u001b[31m"])"), std::string::npos) << out.answer;
}

TEST(AskKeyTest, CursorStopsAtTheEndsAndQuestionsChangeOnlyWithinTheSet) {
  AskCard c = single();
  EXPECT_EQ(press(c, {"up"}).kind, Kind::kRefresh);
  EXPECT_EQ(c.askOptIdx, 0);
  // Three steps down from the first of two options stop at index 1 instead of wrapping round. The
  // letters j and k act as down and up, h and l as left and right.
  press(c, {"j", "down", "j"});
  EXPECT_EQ(c.askOptIdx, 1);
  press(c, {"k"});
  EXPECT_EQ(c.askOptIdx, 0);
  press(c, {"left", "right", "h", "l"});
  EXPECT_EQ(c.askQIdx, 0);

  AskCard t = three();
  press(t, {"down", "right"});
  EXPECT_EQ(t.askQIdx, 1);
  // Changing question puts the cursor back on the first option. Kept at 1, it would be out of
  // range on the third question, which has one option.
  EXPECT_EQ(t.askOptIdx, 0);
  press(t, {"l", "l"});
  EXPECT_EQ(t.askQIdx, 2);
  press(t, {"h", "h", "h"});
  EXPECT_EQ(t.askQIdx, 0);

  // Scrolling keys get a kind of their own, so the caller can tell them from keys that mean
  // nothing here and move the content behind the card.
  for (const char* k : {"pgup", "pageup", "pgdown", "pagedown", "home", "end", "ctrl+u", "ctrl+d"}) {
    EXPECT_EQ(askKey(t, k).kind, Kind::kScroll) << k;
  }
  for (const char* k : {"q", "tab", "backspace", "y", "ctrl+x"}) EXPECT_EQ(askKey(t, k).kind, Kind::kIgnored) << k;
}

TEST(AskKeyTest, SpaceChoosesOneOrTogglesMany) {
  AskCard c = three();
  // A single-choice question drops the old choice when a new one is made, so "a" is cleared as "b"
  // is set. The key counts under both of its names, "space" and " ".
  press(c, {"space", "down", " "});
  EXPECT_EQ(c.askSelected[0], (std::vector<bool>{false, true}));

  // Red is ticked, then Blue two rows down, then Red again after going back up. The second press
  // on Red unticks it and leaves Blue alone.
  press(c, {"right", "space", "down", "down", "space", "up", "up", "space"});
  EXPECT_EQ(c.askSelected[1], (std::vector<bool>{false, false, true}));
}

TEST(AskKeyTest, EnterWarnsUntilSomethingIsChosen) {
  AskCard c = three();
  EXPECT_EQ(press(c, {"enter"}).kind, Kind::kWarn);
  EXPECT_TRUE(c.askWarn);
  EXPECT_EQ(c.askQIdx, 0);
  press(c, {"down", "up"});
  EXPECT_TRUE(c.askWarn) << "moving the cursor keeps the warning";
  press(c, {"space"});
  EXPECT_FALSE(c.askWarn) << "choosing clears it";

  press(c, {"right", "enter"});
  ASSERT_TRUE(c.askWarn);
  press(c, {"left"});
  EXPECT_FALSE(c.askWarn) << "changing question clears it";

  // The first question still holds the choice made before the cursor left it, so Enter now moves
  // on to the second question. Choices outlive a change of question.
  EXPECT_EQ(press(c, {"enter"}).kind, Kind::kRefresh);
  EXPECT_EQ(c.askQIdx, 1);
}

TEST(AskKeyTest, ClosingKeysGiveTheRecordAndTheAnswer) {
  struct Case {
    const char* name;
    AskCard card;
    std::vector<const char*> keys;
    std::string record;
    // The answer is the JSON document built from the options' second texts. It is empty when the
    // card was cancelled, while the record then still lists each question as skipped.
    std::string answer;
  } cases[] = {
      {"one question answered", single(), {"down", "space", "enter"}, "❓ Which database? → **SQLite**",
       R"({"answers":[{"question":"Which database?","selected":["sqlite"]}]})"},
      {"skipped question stays empty", three(),
       {"right", "space", "down", "down", "space", "enter", "space", "enter"},
       "❓ Q1 → **（未选）**\n\n❓ Q2 → **Red、Blue**\n\n❓ Q3 → **yes**",
       R"({"answers":[{"question":"Q1","selected":[]},{"question":"Q2","selected":["r","b"]},)"
       R"({"question":"Q3","selected":["y"]}]})"},
      {"esc skips every question", three(), {"space", "right", "esc"},
       "❓ Q1 —（已跳过）\n\n❓ Q2 —（已跳过）\n\n❓ Q3 —（已跳过）", ""},
      {"ctrl+c skips too", single(), {"space", "ctrl+c"}, "❓ Which database? —（已跳过）", ""},
      {"texts are escaped in the document", opened({question("a<b & \"c\"", false, {{"x", "<v>"}})}),
       {"space", "enter"}, "❓ a<b & \"c\" → **x**",
       R"({"answers":[{"question":"a\u003cb \u0026 \"c\"","selected":["\u003cv\u003e"]}]})"},
  };
  for (auto& c : cases) {
    AskKeyOutcome out;
    for (const char* k : c.keys) out = askKey(c.card, k);
    EXPECT_EQ(out.kind, Kind::kClose) << c.name;
    EXPECT_EQ(out.record, c.record) << c.name;
    EXPECT_EQ(out.answer, c.answer) << c.name;
  }
}

TEST(AskCardTest, OpeningReplacesTheLastSet) {
  AskCard c = three();
  // This leaves the old set on its third question with Green ticked. An index of 2 or the old
  // table of choices would not fit the single question opened next, so open() must reset both.
  press(c, {"right", "down", "space", "enter"});
  c.open({question("New", true, {{"a", "a"}, {"b", "b"}})});
  EXPECT_EQ(c.askQIdx, 0);
  EXPECT_EQ(c.askOptIdx, 0);
  EXPECT_FALSE(c.askWarn);
  EXPECT_EQ(c.askSelected, (std::vector<std::vector<bool>>{{false, false}}));
  // The document can be built with nothing chosen: the question is still listed, with an empty
  // selection.
  EXPECT_EQ(buildAskAnswer(c), R"({"answers":[{"question":"New","selected":[]}]})");
}

}  // namespace
}  // namespace mivra::tui

/*
 * Runs a card of multiple-choice questions: its state, its drawing, its keys and the texts
 * produced when it closes. AskCard::open must come first, since it sizes askSelected to match
 * askQuestions, one flag per option. askKey then changes the card one key at a time, while the
 * drawing code only reads it. Closing yields a readable record and, when the questions were
 * answered, a JSON answer; the card itself is not cleared.
 */
#include "tui/ask_card.h"

#include <cstdio>

#include "base/json_writer.h"
#include "term/ansi.h"
#include "term/layout.h"
#include "term/style.h"
#include "term/wrap.h"
#include "tui/styles.h"

namespace mivra::tui {
namespace {

using Kind = AskKeyOutcome::Kind;

constexpr int kCardWidth = 60;
// The card's inner width: 60 less 2 cells of border and 2 * 2 of padding is 54. Change it together
// with kCardWidth or the padding in askUserBlock.
constexpr int kTextWidth = 54;
constexpr int kChosenColor = 10;
constexpr int kWarnColorOn = 196;
constexpr int kWarnColorOff = 88;
constexpr int64_t kBlinkMillis = 350;

const agent::AskQuestion* shownQuestion(const AskCard& c) {
  // An index outside the list, as on a card without questions, gives nullptr; callers then draw
  // nothing or count no options.
  if (c.askQIdx < 0 || static_cast<size_t>(c.askQIdx) >= c.askQuestions.size()) return nullptr;
  return &c.askQuestions[static_cast<size_t>(c.askQIdx)];
}

bool chosen(const AskCard& c, size_t q, size_t opt) {
  // Checked at both levels, so an index without a flag reads as not chosen. A negative index cast
  // to size_t is huge and fails the first test.
  return q < c.askSelected.size() && opt < c.askSelected[q].size() && c.askSelected[q][opt];
}

std::string titleLine(const AskCard& c, const agent::AskQuestion& q) {
  const size_t n = c.askQuestions.size();
  std::string title = "请选择";
  // askQIdx counts from 0 and the title from 1: index 1 of 3 questions shows "2/3".
  if (n > 1) title = "需求确认  " + std::to_string(c.askQIdx + 1) + "/" + std::to_string(n);
  return term::Style().Bold().Foreground(colors().colorAccent).Render(title) +
         term::Style().Foreground(colorDim).Render(std::string("   (") + (q.Multiple ? "多选" : "单选") + ")");
}

std::string optionLine(const AskCard& c, const agent::AskQuestion& q, size_t i) {
  const bool isChosen = chosen(c, static_cast<size_t>(c.askQIdx), i);
  const bool underCursor = static_cast<int>(i) == c.askOptIdx;
  std::string mark = q.Multiple ? (isChosen ? "☑" : "☐") : (isChosen ? "●" : "○");
  std::string line = (underCursor ? "▸ " : "  ") + mark + " " + term::Strip(q.Options[i].Label);
  term::Style st;
  // The chosen colour wins over the cursor's, so on a chosen option only the "▸" shows where the
  // cursor is.
  if (isChosen) {
    st.Bold().Foreground(kChosenColor);
  } else {
    st.Foreground(underCursor ? colors().colorText : colorDim);
  }
  return st.Render(line);
}

std::string keyHint(const AskCard& c) {
  const size_t n = c.askQuestions.size();
  std::string hint = "↑↓ 移动 · 空格 选择 · ";
  // The same test as in enter(), so that the hint names what Enter will do.
  hint += static_cast<size_t>(c.askQIdx) + 1 < n ? "Enter 下一题" : "Enter 提交";
  if (n >= 2) hint += " · ←→ 切题";
  hint += " · Esc 取消";
  return term::Style().Foreground(colorDim).Render(hint);
}

std::string warningLine(std::chrono::system_clock::time_point now) {
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // The colour follows the clock, not a stored state: at 700 ms the quotient is 2, bright; at 1050
  // ms it is 3, dark. It blinks only if the card is redrawn often enough with a fresh time.
  const int color = (ms / kBlinkMillis) % 2 == 0 ? kWarnColorOn : kWarnColorOff;
  return term::Style().Bold().Foreground(color).Render("⚠ 请先用【空格】选中,再按回车");
}

size_t optionCount(const AskCard& c) {
  const agent::AskQuestion* q = shownQuestion(c);
  return q == nullptr ? 0 : q->Options.size();
}

bool anyChosen(const AskCard& c) {
  const size_t q = static_cast<size_t>(c.askQIdx);
  for (size_t i = 0; i < optionCount(c); ++i) {
    if (chosen(c, q, i)) return true;
  }
  return false;
}

// Selections are kept, so going back shows the earlier choices. The cursor returns to the top
// because the other question may have fewer options.
void moveToQuestion(AskCard& c, int q) {
  c.askQIdx = q;
  c.askOptIdx = 0;
  c.askWarn = false;
}

AskKeyOutcome toggleOption(AskCard& c) {
  const agent::AskQuestion* q = shownQuestion(c);
  const size_t qi = static_cast<size_t>(c.askQIdx);
  const auto opt = static_cast<size_t>(c.askOptIdx);
  c.askWarn = false;
  // Also reached for a question without options: there is nothing to toggle, only the warning is
  // cleared.
  if (q == nullptr || qi >= c.askSelected.size() || opt >= c.askSelected[qi].size()) return {Kind::kRefresh};
  std::vector<bool>& sel = c.askSelected[qi];
  if (q->Multiple) {
    sel[opt] = !sel[opt];
  } else {
    // Clears the row before setting one flag, which keeps a single-choice question at one
    // selection. Space on the option already chosen leaves it chosen.
    sel.assign(sel.size(), false);
    sel[opt] = true;
  }
  return {Kind::kRefresh};
}

AskKeyOutcome enter(AskCard& c) {
  // Checks the shown question only. One passed over with the arrow keys can stay unanswered; the
  // record then shows "（未选）" for it and the JSON an empty "selected" list.
  if (!anyChosen(c)) {
    c.askWarn = true;
    return {Kind::kWarn};
  }
  c.askWarn = false;
  if (static_cast<size_t>(c.askQIdx) + 1 < c.askQuestions.size()) {
    moveToQuestion(c, c.askQIdx + 1);
    return {Kind::kRefresh};
  }
  return {Kind::kClose, askRecord(c, AskClose::kAnswered), buildAskAnswer(c)};
}

bool isScrollKey(std::string_view key) {
  for (std::string_view k : {"pgup", "pageup", "pgdown", "pagedown", "home", "end", "ctrl+u", "ctrl+d"}) {
    if (key == k) return true;
  }
  return false;
}

}  // namespace

void AskCard::open(std::vector<agent::AskQuestion> questions) {
  askQuestions = std::move(questions);
  askSelected.clear();
  // Keeps the flags parallel to the questions: 3 options give a row of three false values.
  for (const auto& q : askQuestions) askSelected.emplace_back(q.Options.size(), false);
  askQIdx = 0;
  askOptIdx = 0;
  askWarn = false;
}

std::string askUserBlock(const AskCard& c, std::chrono::system_clock::time_point now) {
  const agent::AskQuestion* q = shownQuestion(c);
  if (q == nullptr) return "";
  // Text from the questions is stripped of control sequences before it is styled; the styling adds
  // its own afterwards.
  std::vector<std::string> lines = {
      titleLine(c, *q),
      "",
      term::Style().Bold().Foreground(colors().colorText).Render(term::Wrap(term::Strip(q->Question), kTextWidth)),
      "",
  };
  for (size_t i = 0; i < q->Options.size(); ++i) lines.push_back(optionLine(c, *q, i));
  if (c.askWarn) {
    lines.emplace_back();
    lines.push_back(warningLine(now));
  }
  lines.emplace_back();
  lines.push_back(keyHint(c));
  return term::Style()
      .Border(term::BorderKind::kRounded)
      .BorderForeground(colors().colorAccent)
      .Padding(1, 2)
      .Width(kCardWidth)
      .Render(term::JoinLines(lines));
}

std::string askRecord(const AskCard& c, AskClose how) {
  std::string out;
  for (size_t q = 0; q < c.askQuestions.size(); ++q) {
    const agent::AskQuestion& question = c.askQuestions[q];
    if (q > 0) out += "\n\n";
    out += "❓ " + term::Strip(question.Question);
    // Choices made before the card was skipped are left out of the record.
    if (how == AskClose::kSkipped) {
      out += " —（已跳过）";
      continue;
    }
    std::string labels;
    for (size_t i = 0; i < question.Options.size(); ++i) {
      if (!chosen(c, q, i)) continue;
      if (!labels.empty()) labels += "、";
      labels += term::Strip(question.Options[i].Label);
    }
    // Choices A and B for question Q read "❓ Q → **A、B**".
    out += " → **" + (labels.empty() ? std::string("（未选）") : labels) + "**";
  }
  return out;
}

std::string buildAskAnswer(const AskCard& c) {
  base::JsonWriter w;
  w.BeginObject().Key("answers").BeginArray();
  for (size_t q = 0; q < c.askQuestions.size(); ++q) {
    const agent::AskQuestion& question = c.askQuestions[q];
    w.BeginObject().Key("question").String(question.Question).Key("selected").BeginArray();
    for (size_t i = 0; i < question.Options.size(); ++i) {
      // Takes the option's Value where the record shows its Label, and writes the text unstripped.
      // Each question gets an entry, in card order:
      // {"answers":[{"question":"Q","selected":["a"]}]}.
      if (chosen(c, q, i)) w.String(question.Options[i].Value);
    }
    w.EndArray().EndObject();
  }
  w.EndArray().EndObject();
  return w.Take();
}

AskKeyOutcome askKey(AskCard& c, std::string_view key) {
  if (key == "up" || key == "k") {
    // The cursor stops at both ends and does not wrap. A move that changes nothing still asks for
    // a refresh.
    if (c.askOptIdx > 0) --c.askOptIdx;
    return {Kind::kRefresh};
  }
  if (key == "down" || key == "j") {
    // Adding 1 on the left avoids optionCount(c) - 1, which would wrap to a huge value for 0
    // options.
    if (static_cast<size_t>(c.askOptIdx) + 1 < optionCount(c)) ++c.askOptIdx;
    return {Kind::kRefresh};
  }
  if (key == "left" || key == "h") {
    // Unlike Enter, the arrows change the question without requiring a choice.
    if (c.askQIdx >= 1) moveToQuestion(c, c.askQIdx - 1);
    return {Kind::kRefresh};
  }
  if (key == "right" || key == "l") {
    if (static_cast<size_t>(c.askQIdx) + 1 < c.askQuestions.size()) moveToQuestion(c, c.askQIdx + 1);
    return {Kind::kRefresh};
  }
  if (key == "space" || key == " ") return toggleOption(c);
  if (key == "enter") return enter(c);
  // Ctrl+C skips the questions here; it never quits the program.
  if (key == "esc" || key == "ctrl+c") return {Kind::kClose, askRecord(c, AskClose::kSkipped), ""};
  // The card stays as it is; the outcome only tells the caller that this was a scroll key.
  if (isScrollKey(key)) return {Kind::kScroll};
  return {Kind::kIgnored};
}

}  // namespace mivra::tui

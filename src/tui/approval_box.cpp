/*
 * Draws the question whether one tool call may run, and maps key names to the next choice or the
 * final answer. Nothing is remembered between calls: the caller must pass the yesNo that reviewKey
 * returns into the next drawing and the next key.
 */
#include "tui/approval_box.h"

#include "base/text.h"
#include "term/ansi.h"
#include "term/layout.h"
#include "term/style.h"
#include "tui/styles.h"
#include "tui/texts.h"

namespace mivra::tui {
namespace {

constexpr size_t kArgsPreviewBytes = 40;
constexpr int kBoxWidth = 45;
constexpr int kBoxColor = 11;
constexpr int kChosenBackground = 236;
constexpr int kYesColor = 10;
constexpr int kNoColor = 9;

std::string choiceLine(std::string_view textKey, bool chosen, int chosenColor) {
  term::Style st;
  if (chosen) {
    st.Bold().Background(kChosenBackground).Foreground(chosenColor);
  } else {
    st.Foreground(colors().colorText);
  }
  return st.Render(T(textKey));
}

}  // namespace

std::string truncateReviewArgs(std::string_view args) {
  // Stripped before measuring, so that control sequences neither use up the 40 bytes nor get cut
  // in half.
  const std::string clean = term::Strip(args);
  if (clean.size() <= kArgsPreviewBytes) return clean;
  // The limit counts bytes: of a text in three-byte characters 13 fit, 39 bytes, and the 14th is
  // dropped whole. The "…" comes on top of the limit.
  return std::string(base::ValidPrefix(clean, kArgsPreviewBytes)) + "…";
}

std::string reviewBlock(std::string_view toolName, std::string_view toolArgs, bool yesNo) {
  const std::string desc = T("review.desc_prefix") + term::Strip(toolName) + " " + truncateReviewArgs(toolArgs);
  const std::string body = term::JoinLines({
      term::Style().Bold().Foreground(kBoxColor).Render(T("review.title")),
      "",
      term::Style().Foreground(colors().colorText).Render(desc),
      "",
      choiceLine("review.yes", yesNo, kYesColor),
      choiceLine("review.no", !yesNo, kNoColor),
      "",
      term::Style().Foreground(colorDim).Render(T("review.footer")),
  });
  return term::Style()
      .Border(term::BorderKind::kRounded)
      .BorderForeground(kBoxColor)
      .Padding(1, 2)
      .Width(kBoxWidth)
      .Render(body);
}

ReviewKeyOutcome reviewKey(bool yesNo, std::string_view key) {
  // With two choices, up and down both just flip the choice.
  if (key == "up" || key == "down") return {.yesNo = !yesNo, .refresh = true};
  // Esc and Ctrl+C refuse the call; neither closes the box unanswered.
  if (key == "esc" || key == "ctrl+c") return {.yesNo = yesNo, .refresh = true, .answer = false};
  // On NO the answer is set and holds false, which differs from an unset answer: test has_value()
  // to learn whether the box closes.
  if (key == "enter") return {.yesNo = yesNo, .refresh = true, .answer = yesNo};
  return {.yesNo = yesNo};
}

}  // namespace mivra::tui

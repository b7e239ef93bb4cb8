#include "tui/frame_layout.h"

#include <algorithm>

#include "term/cut.h"
#include "term/layout.h"
#include "term/style.h"
#include "term/width.h"
#include "tui/overlay.h"
#include "tui/styles.h"
#include "tui/texts.h"

namespace mivra::tui {
namespace {

constexpr int kPanelMaxWidth = 32;
constexpr int kInputPromptCells = 2;  // "❱ " before the input area
constexpr int kBelowTranscript = 5;   // footer, blank line, three input rows
constexpr int kCopyHintFg = 0;
constexpr int kCopyHintBg = 10;

std::vector<std::string> padRows(std::vector<std::string> rows, size_t count, int width) {
  while (rows.size() < count) rows.emplace_back(static_cast<size_t>(std::max(width, 0)), ' ');
  return rows;
}

// The viewport's rows at the chat width; the rows nearest the bottom when it
// has more than fit above the queued lines.
std::vector<std::string> transcriptLines(const std::string& viewport, int chatWidth, int rows) {
  std::vector<std::string> lines = padRows(term::SplitLines(padLinesToWidth(viewport, chatWidth)), rows, chatWidth);
  if (lines.size() > static_cast<size_t>(rows)) lines.erase(lines.begin(), lines.end() - rows);
  return lines;
}

std::string promptedInput(const std::string& input) {
  std::vector<std::string> lines = term::SplitLines(input);
  for (size_t i = 0; i < lines.size(); ++i) {
    lines[i].insert(0, i == 0 ? theme().stylePrompt().Render("❱ ") : std::string("  "));
  }
  return term::JoinLines(lines);
}

std::vector<std::string> leftColumn(const FrameInput& in, int chatWidth, int rows, int queued) {
  std::vector<std::string> parts = transcriptLines(in.viewport, chatWidth, rows);
  parts.push_back(in.footer);
  parts.emplace_back();
  parts.insert(parts.end(), in.queued.begin(), in.queued.begin() + queued);
  parts.push_back(promptedInput(in.input));
  return term::SplitLines(padLinesToWidth(term::JoinLines(parts), chatWidth));
}

std::vector<std::string> panelLines(const std::string& panel, int panelWidth, int height) {
  const std::string block = term::Style().Width(panelWidth).Height(height).Padding(0, 1, 0, 1).Render(panel);
  std::vector<std::string> lines = padRows(term::SplitLines(block), height, panelWidth);
  lines.resize(static_cast<size_t>(height));
  return lines;
}

std::string drawCopyHint(const std::string& frame, const CopyHint& hint, int width, int height) {
  const std::string text =
      term::Style().Foreground(kCopyHintFg).Background(kCopyHintBg).Bold().Render(" " + hint.text + " ");
  const int cells = term::StringWidth(text);
  int x = hint.x + 1;
  if (width < hint.x + cells + 1) x = width - cells;
  const int y = hint.y >= height ? height - 1 : std::max(hint.y, 0);
  return term::PlaceOverlay(frame, text, std::max(x, 0), y);
}

}  // namespace

FrameGeometry layout(int width, int height, bool hideStatusPanel) {
  FrameGeometry g;
  g.tooSmall = width < kFrameMinWidth || height < kFrameMinHeight;
  g.panelWidth = hideStatusPanel ? 0 : std::min(width / 2, kPanelMaxWidth);
  g.chatWidth = std::max(width - g.panelWidth - 1, 1);
  g.viewportHeight = std::max(height - kBelowTranscript, 1);
  return g;
}

int queuedRowsShown(int queuedLines, int height) { return std::min(queuedLines, std::max(height - 6, 0)); }

int transcriptRowsShown(int queuedRows, int height) { return std::max(height - queuedRows - kBelowTranscript, 1); }

std::string normalizeFrame(std::string_view frame, int width, int height) {
  std::vector<std::string> lines = term::SplitLines(frame);
  lines.resize(static_cast<size_t>(std::max(height, 0)));
  return term::FitLines(term::JoinLines(lines), width);
}

term::View composeFrame(const FrameInput& in) {
  term::View view;
  view.alt_screen = true;
  view.mouse = in.mouseReporting ? term::MouseMode::kCellMotion : term::MouseMode::kNone;
  const FrameGeometry g = layout(in.width, in.height, in.hideStatusPanel);
  if (g.tooSmall) {
    view.content = T("misc.terminal_too_small");
    return view;
  }
  const int q = queuedRowsShown(static_cast<int>(in.queued.size()), in.height);
  const int r = transcriptRowsShown(q, in.height);
  const std::vector<std::string> left = leftColumn(in, g.chatWidth, r, q);
  std::vector<std::string> panel;
  if (g.panelWidth > 0) panel = panelLines(in.panel, g.panelWidth, in.height);
  const std::vector<std::string> dividers = scrollbarDividers(in.scroll, r);
  const std::string track = term::Style().Foreground(colors().colorRule).Render("┃");

  std::vector<std::string> rows;
  for (size_t i = 0; i < static_cast<size_t>(in.height); ++i) {
    std::string row = i < left.size() ? left[i] : std::string(static_cast<size_t>(g.chatWidth), ' ');
    row += i < dividers.size() ? dividers[i] : track;
    if (i < panel.size()) row += panel[i];
    rows.push_back(std::move(row));
  }
  std::string frame = term::JoinLines(rows);
  if (!in.copyHint.text.empty()) frame = drawCopyHint(frame, in.copyHint, in.width, in.height);
  if (!in.palette.empty() && in.paletteRows > 0) {
    frame = term::PlaceOverlay(frame, in.palette, 0, std::max(r + 2 + q - in.paletteRows, 0));
  }
  for (const auto& dialog : in.dialogs) frame = overlayCentered(frame, dialog, in.width, in.height);
  view.content = normalizeFrame(frame, in.width, in.height);
  if (!in.hideCursor && in.inputCursor) {
    view.cursor = term::CursorPos{in.inputCursor->x + kInputPromptCells, in.inputCursor->y + r + q + 2};
    view.cursor_style = in.inputCursorStyle;
  }
  return view;
}

}  // namespace mivra::tui

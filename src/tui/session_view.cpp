// The frame: a pure reading of the state. Every line is exactly the
// terminal's width, and there are exactly as many lines as it is high.

#include "term/cut.h"
#include "term/layout.h"
#include "term/width.h"
#include "tui/footer.h"
#include "tui/session_model.h"
#include "tui/styles.h"
#include "tui/texts.h"

namespace mivra::tui {

namespace {

std::string padCells(std::string_view line, int width) {
  return term::PadRight(term::Cut(line, width), width);
}

std::string colorize(std::string_view s, int color) { return term::Style().Foreground(color).Render(s); }

}  // namespace

FooterState model::footerState() const {
  FooterState f;
  f.streaming = streaming;
  f.status = status;
  f.thinking = thinking;
  f.spinner = &spinner;
  f.activeTool = activeTool;
  f.retryNotice = retryNotice;
  f.compactingFG = compactingFG;
  f.compactingInTurn = compactingInTurn;
  f.queuedInput = queuedInput;
  f.mousePassthrough = mousePassthrough;
  f.turnStartedAt = turnStartedAt;
  f.turnElapsed = turnElapsed;
  f.turnToolCalls = turnToolCalls;
  return f;
}

// The chat column: transcript rows, then the footer block, each line cut
// and padded to the column's width.
std::vector<std::string> model::chatColumn(int cw) const {
  const int h = static_cast<int>(height);
  const int viewH = std::max(h - 5, 1);
  std::vector<std::string> rows = term::SplitLines(chatViewport.View());
  rows.resize(static_cast<size_t>(viewH));
  std::vector<std::string> queued = queuedDisplayLines(queuedInput, cw);
  const size_t maxQueued = static_cast<size_t>(std::max(h - 6, 0));
  if (queued.size() > maxQueued) queued.resize(maxQueued);
  // Queued lines sit just above the footer, over the transcript's last rows.
  for (size_t i = 0; i < queued.size(); ++i) rows[rows.size() - queued.size() + i] = queued[i];
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(h));
  for (auto& r : rows) out.push_back(padCells(r, cw));
  out.push_back(padCells(statusFooterLine(footerState(), svc_.now()), cw));
  out.push_back(std::string(static_cast<size_t>(cw), ' '));
  std::vector<std::string> in = term::SplitLines(input.View());
  in.resize(3);
  for (auto& r : in) out.push_back(padCells("  " + r, cw));
  out.resize(static_cast<size_t>(h), std::string(static_cast<size_t>(cw), ' '));
  return out;
}

term::View model::View() {
  term::View v;
  v.alt_screen = true;
  v.mouse = mousePassthrough ? term::MouseMode::kNone : term::MouseMode::kCellMotion;
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  if (w < 30 || h < 7) {
    v.content = T("misc.terminal_too_small");
    return v;
  }
  const int cw = chatWidth();
  const int pw = panelWidth();
  std::vector<std::string> chat = chatColumn(cw);
  std::vector<std::string> panel = panelLines(pw, h);
  const int viewH = std::max(h - 5, 1);
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    std::string line = chat[static_cast<size_t>(y)];
    line += y < viewH ? scrollbarCell(y, viewH) : std::string(" ");
    if (pw > 0) line += padCells(panel[static_cast<size_t>(y)], pw);
    lines.push_back(padCells(line, w));
  }
  v.content = term::JoinLines(lines);
  const bool modal = showSetup || reviewPending || askPending;
  if (!modal && input.Focused()) {
    if (auto c = input.Cursor()) v.cursor = term::CursorPos{c->x + 2, c->y + h - 3};
  }
  return v;
}

std::string model::scrollbarCell(int row, int trackHeight) const {
  const int total = chatViewport.TotalLineCount();
  if (total <= trackHeight) return colorize("│", colors().colorMuted);
  const int thumb = std::max(1, trackHeight * trackHeight / total);
  const int maxOff = std::max(chatViewport.MaxYOffset(), 1);
  const int top = (trackHeight - thumb) * chatViewport.YOffset() / maxOff;
  return row >= top && row < top + thumb ? colorize("┃", colors().colorAccent) : colorize("│", colors().colorMuted);
}

std::vector<std::string> model::panelLines(int pw, int h) const {
  std::vector<std::string> out(static_cast<size_t>(h));
  if (pw <= 0) return out;
  (void)pw;
  return out;
}

}  // namespace mivra::tui

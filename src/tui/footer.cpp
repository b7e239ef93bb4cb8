/*
 * Builds the footer from a snapshot of session fields, with the clock passed in. One function
 * picks the line by fixed precedence: compaction, running turn, error, then the finished turn or
 * nothing. Each case has its own builder, and these share the icon, colour and elapsed-time
 * helpers. Queued inputs are laid out separately, flattened to single lines and cut to the column.
 */
#include "tui/footer.h"

#include <algorithm>
#include <cstdio>

#include "term/ansi.h"
#include "term/cut.h"
#include "term/style.h"
#include "tui/styles.h"
#include "tui/texts.h"

namespace mivra::tui {
namespace {

constexpr int kIdleColor = 10;
constexpr int kErrorColor = 9;
constexpr int kThinkingColor = 11;
constexpr int kStreamingColor = 14;
constexpr int kOtherColor = 7;

// One less than the maximum, which leaves the last line for the count; change the two together.
constexpr size_t kQueuedShownWhenCut = 4;
constexpr size_t kQueuedMaxLines = 5;
constexpr int kQueuedMinCells = 8;

std::string boldColored(int c, std::string_view s) { return term::Style().Foreground(c).Bold().Render(s); }

std::string spinnerFrame(const FooterState& s) { return s.spinner ? s.spinner->View() : ""; }

std::string compactingLine(const FooterState& s) {
  // Fixed texts: shown in Chinese in both interface languages.
  std::string line = spinnerFrame(s) + " " + boldColored(kThinkingColor, "压缩中…");
  if (s.queuedInput.empty()) return line + dim(" · 消息将在压缩后自动发出");
  return line + dim(" · 已排队 " + std::to_string(s.queuedInput.size()) + " 条,压缩后自动发出");
}

std::string runningLine(const FooterState& s, std::chrono::system_clock::time_point now) {
  // The thinking flag, not the status, brings in the spinner, while the label and its colour still
  // follow the status.
  std::string icon = s.thinking ? spinnerFrame(s) : statusIcon(s.status);
  std::string line = icon + " " + boldColored(statusColor(s.status), T("footer." + s.status));
  line += dim(" · " + formatElapsed(now - s.turnStartedAt));
  // Escape sequences are stripped before styling, so those in a tool name cannot disturb the
  // colours of the line.
  if (!s.activeTool.empty()) line += dim(" · " + term::Strip(s.activeTool));
  if (!s.retryNotice.empty()) {
    line += dim(" · ") + boldColored(kThinkingColor, "⟳ " + term::Strip(s.retryNotice));
  }
  if (s.mousePassthrough) line += dim(" · " + T("mouse.passthrough.badge"));
  return line;
}

std::string finishedLine(const FooterState& s) {
  std::string line = colored(kIdleColor, "✓ " + T("done.done")) + dim(" · " + formatElapsed(s.turnElapsed));
  if (s.turnToolCalls >= 1) line += dim(" · " + std::to_string(s.turnToolCalls) + " " + T("done.tools"));
  if (s.mousePassthrough) line += dim(" · " + T("mouse.passthrough.badge"));
  return line;
}

std::string oneLine(std::string text) {
  // Only single ASCII bytes are swapped one for one, so multi-byte UTF-8 characters stay whole.
  std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  return text;
}

}  // namespace

std::string statusIcon(std::string_view status) {
  if (status == "idle") return "●";
  if (status == "tool") return "⚙";
  if (status == "error") return "✗";
  if (status == "thinking") return "◌";
  if (status == "streaming") return "▶";
  return "·";
}

int statusColor(std::string_view status) {
  if (status == "idle") return kIdleColor;
  if (status == "tool") return colors().colorAccent;
  if (status == "error") return kErrorColor;
  if (status == "thinking") return kThinkingColor;
  if (status == "streaming") return kStreamingColor;
  return kOtherColor;
}

int codegraphColor(std::string_view token) {
  if (token == "ready") return kIdleColor;
  if (token == "stale" || token == "degraded") return kThinkingColor;
  if (token == "loading") return colors().colorAccent;
  return colorDim;
}

std::string formatElapsed(std::chrono::nanoseconds d) {
  using namespace std::chrono;
  // Also catches a negative span, which the system clock can give when it is set back during a
  // turn.
  if (d <= nanoseconds::zero()) return "0s";
  char buf[64];
  if (d < minutes(1)) {
    std::snprintf(buf, sizeof buf, "%.1fs", duration<double>(d).count());
  } else if (d < hours(1)) {
    const auto secs = duration_cast<seconds>(d).count();
    // Whole seconds, the fraction dropped: 65.9s gives 65, shown as "1m05s". From an hour on the
    // seconds go too: 7380s is 123 minutes, "2h03m".
    std::snprintf(buf, sizeof buf, "%lldm%02llds", static_cast<long long>(secs / 60), static_cast<long long>(secs % 60));
  } else {
    const auto mins = duration_cast<minutes>(d).count();
    std::snprintf(buf, sizeof buf, "%lldh%02lldm", static_cast<long long>(mins / 60), static_cast<long long>(mins % 60));
  }
  return buf;
}

std::string statusFooterLine(const FooterState& s, std::chrono::system_clock::time_point now) {
  // Tested before streaming, since compaction inside a turn would otherwise be hidden by the
  // running line.
  if (s.compactingFG || s.compactingInTurn) return compactingLine(s);
  if (s.streaming) return runningLine(s, now);
  if (s.status == "error") return colored(kErrorColor, "✗ " + T("footer.error"));
  // No elapsed time means there is no finished turn to report, so the line is empty unless the
  // mouse badge applies.
  if (s.turnElapsed <= std::chrono::nanoseconds::zero()) {
    return s.mousePassthrough ? dim(T("mouse.passthrough.badge")) : "";
  }
  return finishedLine(s);
}

std::vector<std::string> queuedDisplayLines(std::span<const std::string> queuedInput, int width) {
  std::vector<std::string> lines;
  const size_t n = queuedInput.size();
  if (n == 0) return lines;
  // Five inputs are all shown; six give four lines and then "… +2".
  const size_t shown = n > kQueuedMaxLines ? kQueuedShownWhenCut : n;
  // The 4 cells are the two-space indent and the arrow with its space. Below width 12 the minimum
  // of 8 takes over, which keeps the limit positive.
  const int cells = std::max(width - 4, kQueuedMinCells);
  for (size_t i = 0; i < shown; ++i) {
    // Stripped before the cut, so only visible text is measured, and dimmed after it, so the cut
    // cannot fall inside the styling.
    lines.push_back("  " + dim("↳ " + term::Truncate(term::Strip(oneLine(queuedInput[i])), cells, "…")));
  }
  if (shown < n) lines.push_back("  " + dim("… +" + std::to_string(n - shown)));
  return lines;
}

}  // namespace mivra::tui

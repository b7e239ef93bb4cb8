// The status footer in each of its states and the queued-input lines at a
// few widths; the footer's elapsed-time form.

#include "tui/footer.h"

#include <gtest/gtest.h>

#include "term/ansi.h"
#include "term/width.h"
#include "tui/styles.h"
#include "tui/texts.h"

namespace mivra::tui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// A fixed time, so elapsed times come out exact.
const Clock::time_point kNow = Clock::time_point{} + 500h;

std::string shown(const FooterState& s) { return term::Strip(statusFooterLine(s, kNow)); }

// FooterState keeps a pointer to the spinner, so it is a static that outlives the states. Colour
// 99 lets a test recognise the spinner's own style.
const term::Spinner& spinner() {
  static const term::Spinner sp = [] {
    term::Spinner s;
    s.style.Foreground(99);
    return s;
  }();
  return sp;
}

FooterState running(std::string status) {
  FooterState s;
  s.streaming = true;
  s.status = std::move(status);
  // Started 2.5 seconds before kNow, which is the "2.5s" in the expected lines below.
  s.turnStartedAt = kNow - 2500ms;
  s.spinner = &spinner();
  return s;
}

TEST(FormatElapsedTest, Cases) {
  // Negative times count as zero. Below a minute one decimal is shown, and the form is chosen
  // before rounding, so 59.96 s reads "60.0s" and not "1m00s". From an hour on the seconds are
  // dropped, 7380 s being 2h03m, and hours do not turn into days.
  struct Case {
    std::chrono::nanoseconds d;
    const char* want;
  } cases[] = {
      {0ns, "0s"},       {-5s, "0s"},        {500ms, "0.5s"},     {59900ms, "59.9s"}, {59960ms, "60.0s"},
      {60s, "1m00s"},    {65s, "1m05s"},     {3599s, "59m59s"},   {3600s, "1h00m"},   {7380s, "2h03m"},
      {100h, "100h00m"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatElapsed(c.d), c.want) << c.d.count();
}

TEST(StatusFooterLineTest, States) {
  const std::string dot = " · ";
  const std::string badge = T("mouse.passthrough.badge");
  struct Case {
    const char* name;
    FooterState s;
    std::string want;
  } cases[5];
  // A default state has no turn behind it and gives an empty line; the passthrough badge can still
  // stand alone.
  cases[0] = {"before the first turn", FooterState{}, ""};
  FooterState badgeOnly;
  badgeOnly.mousePassthrough = true;
  cases[1] = {"before the first turn, passthrough", badgeOnly, badge};
  FooterState failed;
  failed.status = "error";
  // The time and the badge are set on purpose, to show that a failed turn leaves both out.
  failed.turnElapsed = 4s;
  failed.mousePassthrough = true;
  cases[2] = {"failed turn: cross and label only", failed, "✗ " + T("footer.error")};
  FooterState done;
  done.turnElapsed = 12300ms;
  cases[3] = {"finished without tools", done, "✓ " + T("done.done") + dot + "12.3s"};
  FooterState doneTools = done;
  // The tool count appears once there is at least one call; without one the line ends after the
  // time.
  doneTools.turnToolCalls = 1;
  doneTools.mousePassthrough = true;
  cases[4] = {"finished with one tool call", doneTools,
              "✓ " + T("done.done") + dot + "12.3s" + dot + "1 " + T("done.tools") + dot + badge};
  for (const auto& c : cases) EXPECT_EQ(shown(c.s), c.want) << c.name;
}

TEST(StatusFooterLineTest, RunningTurn) {
  const std::string dot = " · ";
  // Fills the optional parts to fix their order: status, time, tool name, retry notice, badge.
  FooterState tool = running("tool");
  tool.activeTool = "Bash";
  tool.retryNotice = "retry 2/5 in 4s";
  tool.mousePassthrough = true;
  EXPECT_EQ(shown(tool), "⚙ " + T("footer.tool") + dot + "2.5s" + dot + "Bash" + dot + "⟳ retry 2/5 in 4s" + dot +
                             T("mouse.passthrough.badge"));
  FooterState thinking = running("thinking");
  thinking.thinking = true;
  // Kept unstripped because the colours themselves are checked here.
  const std::string raw = statusFooterLine(thinking, kNow);
  EXPECT_TRUE(raw.starts_with("\x1b[38;5;99m⠋\x1b[0m ")) << raw;  // the spinner, in its own style
  EXPECT_NE(raw.find("\x1b[1;38;5;11m" + T("footer.thinking")), std::string::npos);
  // The clock is read per frame.
  EXPECT_EQ(term::Strip(statusFooterLine(running("streaming"), kNow + 60s)), "▶ " + T("footer.streaming") + dot + "1m02s");
  // A status without a text shows its key.
  EXPECT_EQ(shown(running("odd")), "· footer.odd" + dot + "2.5s");
}

TEST(StatusFooterLineTest, OutsideTextIsStripped) {
  FooterState s = running("tool");
  s.activeTool = "mcp\x1b[2J";
  s.retryNotice = "server said \x1b]0;x\x07hi";
  // The footer adds colours of its own, so the checks look for the two foreign sequences and not
  // for ESC in general.
  const std::string raw = statusFooterLine(s, kNow);
  EXPECT_EQ(raw.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(raw.find("\x1b]"), std::string::npos);
  // The title sequence goes with its content: "x" disappears and "hi" stays.
  EXPECT_NE(term::Strip(raw).find("mcp · ⟳ server said hi"), std::string::npos);
}

TEST(StatusFooterLineTest, CompactionIsChineseInEveryLanguage) {
  FooterState s = running("streaming");
  // Compaction takes the place of the streaming status, although that is still set.
  s.compactingInTurn = true;
  EXPECT_EQ(term::Strip(statusFooterLine(s, kNow)), "⠋ 压缩中… · 消息将在压缩后自动发出");
  s.compactingInTurn = false;
  s.compactingFG = true;
  // The number in the text is the length of the queue, two here.
  const std::vector<std::string> queued = {"a", "b"};
  s.queuedInput = queued;
  EXPECT_EQ(term::Strip(statusFooterLine(s, kNow)), "⠋ 压缩中… · 已排队 2 条,压缩后自动发出");
}

TEST(StatusColorTest, Tables) {
  // The accent depends on the current colours, so it is read at run time instead of written as a
  // number.
  const int accent = colors().colorAccent;
  // The last entry of each list is an unknown status, which falls back to 7 here and to colorDim
  // for the codegraph.
  EXPECT_EQ((std::vector<int>{statusColor("idle"), statusColor("tool"), statusColor("error"), statusColor("thinking"),
                              statusColor("streaming"), statusColor("x")}),
            (std::vector<int>{10, accent, 9, 11, 14, 7}));
  EXPECT_EQ((std::vector<int>{codegraphColor("ready"), codegraphColor("stale"), codegraphColor("degraded"),
                              codegraphColor("loading"), codegraphColor("idle"), codegraphColor("disabled"),
                              codegraphColor("?")}),
            (std::vector<int>{10, 11, 11, accent, colorDim, colorDim, colorDim}));
}

// Strips each line, so the expected values can be written as plain text.
std::vector<std::string> plain(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(term::Strip(l));
  return out;
}

TEST(QueuedDisplayLinesTest, Widths) {
  // The line feed and the tab must each come out as one space, keeping the entry on one line.
  const std::vector<std::string> one = {"first line\nsecond\tpart and more words"};
  // The prefix takes 4 cells and the text gets the rest, but at least 8. Width 20 leaves 16; width
  // 10 would leave 6 and is raised to 8, as is width 0.
  struct Case {
    int width;
    std::string want;
  } cases[] = {
      {20, "  ↳ first line seco…"},  // 16 cells, the ellipsis included
      {10, "  ↳ first l…"},           // never below 8
      {0, "  ↳ first l…"},
      {80, "  ↳ first line second part and more words"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain(queuedDisplayLines(one, c.width)), std::vector<std::string>{c.want}) << c.width;
  // Width 14 leaves 10 cells. Four characters take 8 and the ellipsis 1, making 9; a fifth
  // character would make 11.
  const std::vector<std::string> cjk = {"中文中文中文中文中文"};
  auto lines = plain(queuedDisplayLines(cjk, 14));
  EXPECT_EQ(lines, std::vector<std::string>{"  ↳ 中文中文…"});
  EXPECT_LE(term::StringWidth(lines[0]), 4 + 10);
}

TEST(QueuedDisplayLinesTest, CountsAndSummary) {
  EXPECT_TRUE(queuedDisplayLines({}, 40).empty());
  std::vector<std::string> five = {"a", "b", "c", "d", "e"};
  EXPECT_EQ(plain(queuedDisplayLines(five, 40)),
            (std::vector<std::string>{"  ↳ a", "  ↳ b", "  ↳ c", "  ↳ d", "  ↳ e"}));
  // Five entries fit as they are. With six, the fifth line becomes a summary: four entries are
  // shown and the other two are counted, so the block still takes five lines.
  five.push_back("f");
  EXPECT_EQ(plain(queuedDisplayLines(five, 40)),
            (std::vector<std::string>{"  ↳ a", "  ↳ b", "  ↳ c", "  ↳ d", "  … +2"}));
  const std::vector<std::string> hostile = {"x\x1b[2Jy"};
  const std::string raw = queuedDisplayLines(hostile, 40)[0];
  EXPECT_EQ(raw.find("\x1b[2J"), std::string::npos);
  // The two leading blanks come before the line's own colour.
  EXPECT_TRUE(raw.starts_with("  \x1b[38;5;8m"));
}

}  // namespace
}  // namespace mivra::tui

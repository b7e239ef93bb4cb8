#pragma once
// The one-line status footer (what the running turn does, or how the last
// one ended) and the lines of inputs queued during a turn. Pure: state and
// clock in, text out.

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "term/spinner.h"

namespace mivra::tui {

// The session fields the footer reads, named as the session state names them.
// Pointers and views refer to the session state and live for one frame.
struct FooterState {
  bool streaming = false;
  std::string status = "idle";  // "idle", "thinking", "streaming", "tool" or "error"
  bool thinking = false;
  const term::Spinner* spinner = nullptr;  // its current frame, in its own style
  std::string activeTool;
  std::string retryNotice;
  bool compactingFG = false;
  bool compactingInTurn = false;
  std::span<const std::string> queuedInput;  // oldest first
  bool mousePassthrough = false;
  std::chrono::system_clock::time_point turnStartedAt;
  std::chrono::nanoseconds turnElapsed{0};
  int64_t turnToolCalls = 0;
};

std::string statusIcon(std::string_view status);
int statusColor(std::string_view status);
int codegraphColor(std::string_view token);

// "0s", "0.5s", "1m05s", "2h03m": the footer's elapsed time.
std::string formatElapsed(std::chrono::nanoseconds d);

// The footer line, neither cut nor padded; now is the frame's clock.
std::string statusFooterLine(const FooterState& s, std::chrono::system_clock::time_point now);

// The queued inputs, oldest first, as lines for a column width cells wide:
// at most five, the fifth replaced by a count when more wait.
std::vector<std::string> queuedDisplayLines(std::span<const std::string> queuedInput, int width);

}  // namespace mivra::tui

#pragma once
// The approval box: the modal that asks the user to allow one tool call, and
// what its keys do. Pure: the session keeps the pending flag and the answer
// channel, sends the answer and re-arms the turn's read; this part decides
// what to draw and what a key means.

#include <optional>
#include <string>
#include <string_view>

namespace mivra::tui {

// The call's argument text as the box shows it: control sequences removed,
// then at most 40 bytes, cut at a character boundary, with "…" when cut.
std::string truncateReviewArgs(std::string_view args);

// The box, 45 cells wide with its border; yesNo is the choice under the
// cursor (true = YES). toolName and toolArgs come from the model.
std::string reviewBlock(std::string_view toolName, std::string_view toolArgs, bool yesNo);

// What one key press does while the box is shown. Every key is taken: keys
// with no meaning here change nothing and go nowhere else.
struct ReviewKeyOutcome {
  bool yesNo = true;           // the choice after the key
  bool refresh = false;        // the transcript is re-rendered
  std::optional<bool> answer{};  // set when the box closes: the value to send
};

ReviewKeyOutcome reviewKey(bool yesNo, std::string_view key);

}  // namespace mivra::tui

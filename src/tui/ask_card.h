#pragma once
// The card that puts the model's questions to the user inside the
// transcript: its state, its drawing, its keys, the transcript record and
// the answer document. Pure: the session keeps the pending flag and the
// answer channel, sends what a closing key reports, and re-arms the turn's
// read. Owned by the event-loop thread.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "agent/plan.h"

namespace mivra::tui {

// The open question set, named as the session state names it. Questions are
// kept as the model sent them (the answer echoes them); they are stripped of
// control sequences only where they are drawn.
struct AskCard {
  std::vector<agent::AskQuestion> askQuestions;
  std::vector<std::vector<bool>> askSelected;  // per question, per option
  int askQIdx = 0;                             // the question shown
  int askOptIdx = 0;                           // the option under the cursor
  bool askWarn = false;                        // "choose an option first" is shown

  // Starts a new set on its first question with nothing chosen.
  void open(std::vector<agent::AskQuestion> questions);
};

// The card for the shown question, 60 cells wide with its border; "" when
// there is no question at askQIdx. now sets the warning's blink phase.
std::string askUserBlock(const AskCard& card, std::chrono::system_clock::time_point now);

enum class AskClose { kAnswered, kSkipped };

// The transcript record of the set: one paragraph per question, with the
// chosen labels or the skip note.
std::string askRecord(const AskCard& card, AskClose how);

// {"answers":[{"question":…,"selected":[values…]}]}, every question in order.
std::string buildAskAnswer(const AskCard& card);

struct AskKeyOutcome {
  enum class Kind {
    kIgnored,  // nothing changed
    kRefresh,  // the card changed: re-render the transcript
    kWarn,     // the warning is shown: re-render and keep the spinner ticking so it blinks
    kScroll,   // the key belongs to the transcript viewport
    kClose,    // the set is done: open a "system" segment with record, send answer
  };
  Kind kind = Kind::kIgnored;
  std::string record{};
  std::string answer{};  // "" when the set was skipped
};

// What one key press does while the card is open; the card is updated.
// The open card takes every key it is offered, kIgnored ones included.
AskKeyOutcome askKey(AskCard& card, std::string_view key);

}  // namespace mivra::tui

#pragma once
// When the model stops, whether the turn may end: the reminders the loop adds
// instead of ending, and the errors once reminders are spent. At most three
// reminders between two batches of tool calls.

#include <string>
#include <vector>

#include "agent/plan.h"

namespace mivra::agent {

inline constexpr int kMaxReminders = 3;

// The reminder and the error for an answer cut off while it asked for tools.
extern const char* const kReminderTruncatedCalls;
extern const char* const kErrTruncatedCalls;
// The reminder and the error for an answer with no text, reasoning or calls.
extern const char* const kReminderEmptyAnswer;
extern const char* const kErrEmptyAnswer;

// How the model's answer ended: on its own, or at the length limit.
enum class AnswerEnd { kFinished, kCutOff };

// For an answer without tool calls: a reminder (counted in *reminders) when
// the answer was cut off, else when to-do items are pending or running; ""
// when the turn may end. Cut-off is judged first.
std::string completionGate(AnswerEnd end, const std::vector<PlanItem>& todos, int* reminders);

// The error after this many batches in a row in which no call succeeded.
inline constexpr int kMaxFailedBatches = 15;
std::string failedBatchesError(int batches);

}  // namespace mivra::agent

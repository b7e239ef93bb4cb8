#pragma once
// The plan drawn below the transcript while a turn runs: one line per item
// with a status box, title, model tag and elapsed time, grouped under phase
// headers. Pure: the clock is a parameter. Titles, phases and ids come from
// the model and are stripped of control sequences before they are styled.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "agent/plan.h"

namespace mivra::tui {

using Clock = std::chrono::system_clock;

// The plan the interface shows; owned by the event-loop thread.
struct planState {
  std::vector<agent::PlanItem> items;
  std::vector<std::string> phases;

  // Sets the status of the first item with this id, and its summary when
  // summary is not empty; nothing when no item has the id.
  void apply(std::string_view id, std::string_view status, std::string_view summary);

  // Every declared phase has an item, there is at least one item, and every
  // item is done, failed or blocked.
  bool allFinished() const;
};

// allFinished of a plan that may be absent (false when absent).
bool planAllFinished(const planState* plan);

std::string planStatusBox(std::string_view status);
std::string planModelTag(std::string_view model);

std::chrono::nanoseconds itemElapsed(const agent::PlanItem& item, Clock::time_point now);
std::chrono::nanoseconds phaseElapsed(const std::vector<const agent::PlanItem*>& items, Clock::time_point now);
std::string phaseStatusFromItems(const std::vector<const agent::PlanItem*>& items);

// FmtDur of d in the muted colour; "" for zero or less.
std::string durTag(std::chrono::nanoseconds d);
std::string planDurTag(const agent::PlanItem& item, Clock::time_point now);

// The drawing, every line ending in a line feed; "" without a plan or when
// it has neither items nor phases.
std::string renderPlanForChat(const planState* plan, Clock::time_point now);

// {"done/total"}; {"0/0"} without a plan.
std::vector<std::string> renderPlanSummary(const planState* plan);

}  // namespace mivra::tui

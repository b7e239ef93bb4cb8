#pragma once
// Which messages of a running turn the panel mirrors directly, and as what.

#include <optional>
#include <vector>

#include "agent/plan.h"
#include "agent/turn_messages.h"
#include "web/records.h"

namespace mivra::web {

// The event of one turn message, or nullopt when it has none of its own
// (answer text included: the session loop sends it after its topic filter).
std::optional<Event> ToWebEvent(const agent::StreamMsg& msg);

// Plan items as nodes, in order; an empty status reads "pending", no summary.
std::vector<PlanNode> ToPlanNodes(const std::vector<agent::PlanItem>& items);

}  // namespace mivra::web

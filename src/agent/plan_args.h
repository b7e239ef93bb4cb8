#pragma once
// Parsers of the planning and questioning tools' arguments. Pure functions;
// their error texts go back to the model as the failed tool result.

#include <string>
#include <string_view>
#include <vector>

#include "agent/plan.h"
#include "base/result.h"

namespace mivra::agent {

base::Result<std::vector<AskQuestion>> parseAskUserArgs(std::string_view args);
base::Result<std::vector<PlanItem>> parseCreatePlanArgs(std::string_view args);
base::Result<std::vector<PlanItem>> parseTodoArgs(std::string_view args);

// Maps the many spellings models use for a to-do status onto PlanStatus;
// anything unknown is "pending".
PlanStatus normalizeTodoStatus(std::string_view status);

struct PlanStatusUpdate {
  std::string ID;
  PlanStatus Status;
  std::string Summary;
};
base::Result<PlanStatusUpdate> parseUpdatePlanStatusArgs(std::string_view args);

}  // namespace mivra::agent

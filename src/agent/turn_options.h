#pragma once
// The options of one agent turn, as the caller hands them to the turn.

#include <string>

#include "agent/model_entry.h"
#include "agent/workflow_gate.h"

namespace mivra::agent {

struct TurnOptions {
  ModelConfig Models;        // both slots, Vision already filled by the caller
  std::string SkillCatalog;  // for the system prompt; empty without skills
  std::string Summary;       // checkpoint of earlier, compacted conversation
  std::string ModelPin;      // "pro", "flash"; anything else counts as "auto"
  std::string WorkingMode;   // whose note is added to user messages
  WorkflowHandler Workflow;  // the Workflow tool; unset: not available
};

}  // namespace mivra::agent

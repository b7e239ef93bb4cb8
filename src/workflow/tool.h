#pragma once
// The Workflow tool: list, create and run workflows during a model turn.
// The turn loop hands every call named "Workflow" here (TurnOptions) after
// asking the user's approval for every "run".

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/workflow_gate.h"

namespace mivra::workflow {

// Runs on the turn's worker thread and blocks it for a whole run; the run's
// progress goes out on ch between the call's start and result messages.
// Failures are results, never errors.
tools::ToolResult handleWorkflowTool(const base::Context& ctx, agent::AgentMode mode, const std::string& workspace,
                                     const std::string& skills, const std::shared_ptr<agent::TurnChan>& ch,
                                     const agent::WorkflowToolCall& call);

// The run arguments of an `args` text: a JSON value, a map of key=value
// texts, the trimmed text itself, or none.
std::optional<nlohmann::json> parseWorkflowToolArgs(std::string_view text);

}  // namespace mivra::workflow

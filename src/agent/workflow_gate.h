#pragma once
// The turn loop's side of the Workflow tool: the test it applies before
// asking the user (every workflow run, in every permission mode), and the
// handler it hands the calls to. The handler lives above the agent and is
// filled in by whoever starts turns; without one the tool is not available.

#include <functional>
#include <memory>
#include <string>

#include "agent/agent_mode.h"
#include "agent/chat_message.h"
#include "agent/model_entry.h"
#include "agent/turn_messages.h"
#include "base/context.h"
#include "tools/tool.h"
#include "tools/workflow_call.h"

namespace mivra::agent {

inline bool isWorkflowRun(const ToolCall& call) {
  return tools::isWorkflowRun(call.Function.Name, call.Function.Arguments);
}

struct WorkflowToolCall {
  ToolCall Call;
  ModelConfig Models;  // the turn's slots
};

// Runs on the turn's worker and may block it for a whole workflow run,
// sending the run's progress on ch.
using WorkflowHandler =
    std::function<tools::ToolResult(const base::Context& ctx, AgentMode mode, const std::string& workspace,
                                    const std::string& skills, const std::shared_ptr<TurnChan>& ch,
                                    const WorkflowToolCall& call)>;

}  // namespace mivra::agent

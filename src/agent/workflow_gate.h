#pragma once
// The turn loop asks the user before every workflow run, in every permission
// mode; this is the test it applies to a model's tool call.

#include "agent/chat_message.h"
#include "tools/workflow_call.h"

namespace mivra::agent {

inline bool isWorkflowRun(const ToolCall& call) {
  return tools::isWorkflowRun(call.Function.Name, call.Function.Arguments);
}

}  // namespace mivra::agent

#pragma once
// Running a loaded workflow for real: every agent() call becomes one
// sub-agent run shown as a progress item, finished calls go to the resume
// journal, and workflow() runs one level of nested workflows. Two entries:
// StartWorkflow (a workflow run as a turn of its own, for the session's
// "/workflow" command) and runWorkflowWithProgress (also used by the
// Workflow tool inside a model turn).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/agent_mode.h"
#include "agent/model_entry.h"
#include "agent/subagent.h"
#include "agent/turn_loop.h"
#include "base/context.h"
#include "base/result.h"
#include "workflow/progress.h"
#include "workflow/store.h"

namespace mivra::workflow {

using SubAgentRunner = std::function<base::Result<std::string>(const base::Context&, const agent::subAgentOptions&)>;

struct ProgressSettings {
  agent::ModelConfig Models;
  std::optional<nlohmann::json> Args;
  std::function<void(const std::string&)> Sink;  // the run's progress and result text
  Emitter Emit;                                  // plan messages
  SubAgentRunner SubAgent;                       // unset: agent::runSubAgent
};

// Seeds the progress from the script, opens its journal, runs it and, on
// success only, removes every journal file of the run.
base::Result<std::string> runWorkflowWithProgress(const base::Context& ctx, agent::AgentMode mode,
                                                  const std::string& workspace, const std::string& skills,
                                                  const Script& script, const ProgressSettings& settings);

struct WorkflowOptions {
  agent::ModelConfig Models;
  std::string SkillCatalog;
  Script Workflow;
  std::optional<nlohmann::json> Args;
  SubAgentRunner SubAgent;  // unset: agent::runSubAgent
};

// Starts the run on a task of its own and returns at once. The channel
// carries TokenMsg, PlanCreatedMsg and at the end HistoryUpdateMsg then
// StreamDoneMsg, or StreamErrMsg; it is closed last. The reader must drain
// it until it is closed (or hand it to DrainAbandoned).
agent::TurnStream StartWorkflow(const base::Context& ctx, const std::vector<agent::ChatMessage>& history,
                                agent::AgentMode mode, const std::string& workspace, const WorkflowOptions& options);

// For a consumer that stops reading a run's channel: reads and drops the
// rest on a thread of its own, so that the run (blocked on a full channel,
// possibly under its progress lock) can finish.
void DrainAbandoned(std::shared_ptr<agent::TurnChan> ch);

// The Loader a workflow call uses: the workspace's and the user's
// directories, none of the user's when the home is unknown.
Loader workflowLoaderFor(const std::string& workspace);

}  // namespace mivra::workflow

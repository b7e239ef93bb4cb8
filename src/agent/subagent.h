#pragma once
// Sub-agents: one delegated item run in a fresh context of its own (its own
// messages, tools, budget and loop) until the model gives a final answer,
// returned as one text. Started by plan nodes and workflow agent calls; runs
// on the caller's thread, several at once. Nothing of its stream is shown.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/agent_mode.h"
#include "agent/chat_message.h"
#include "agent/model_entry.h"
#include "agent/scheduler.h"
#include "agent/turn_loop.h"
#include "agent/turn_messages.h"
#include "base/context.h"
#include "base/result.h"

namespace mivra::agent {

// A sub-agent whose tool calls all fail this many rounds in a row is taken
// as stuck and stopped.
inline constexpr int kMaxFailedRounds = 15;

struct subAgentOptions {
  ModelConfig Models;  // carried for the caller; the run talks to Entry
  ModelEntry Entry;
  std::string ID;    // plan node or workflow item, named in error texts
  std::string Goal;  // also the run's first user message
  std::string Task;  // the user's task, as background
  std::map<std::string, std::string> Upstream;  // finished upstream summaries by id
  std::string Cwd;
  std::string Skills;  // skill catalogue text; may be empty
  AgentMode Mode = AgentMode::Auto;
  bool FullOutput = false;  // the whole result, not a summary; empty answers are nudged
  bool WantJSON = false;    // the result must hold valid JSON
  std::string Schema;       // JSON Schema of a structured result; offers structured_output
  // Where review-mode approvals are asked: the starting turn's channel.
  // Null for workflow runs, whose start the user approved already.
  std::shared_ptr<TurnChan> Approvals;
};

// Errors only for cancellation, an exhausted budget, a failed request or a
// stuck tool loop; a poor final answer is nudged, then returned.
base::Result<std::string> runSubAgent(const base::Context& ctx, const subAgentOptions& opts);

// "pro" (trimmed, any case) picks Pro when it has a model; otherwise Flash
// when it has one; otherwise Pro.
ModelEntry resolveModelEntry(std::string_view name, const ModelConfig& models);

// Blank, or nothing but "[]", "{}" or "null" once white space is removed.
bool isDegenerateOutput(std::string_view text);

std::string subAgentSystemPrompt(const subAgentOptions& opts);

// The turn loop's plan node runner: one sub-agent per node, on the turn's
// model slots, asking approvals on the turn's channel.
executeFunc planNodeRunner(const base::Context& ctx, const ModelConfig& models, std::string task, std::string cwd,
                           std::string skills, AgentMode mode, std::shared_ptr<TurnChan> ch);

// ---- shared with Explore ---------------------------------------------

// The queue a sub-agent's stream writes to, with a thread that throws every
// message away. Closed and joined on destruction, so on every way out.
class DrainedChan {
 public:
  DrainedChan();
  ~DrainedChan();
  DrainedChan(const DrainedChan&) = delete;
  DrainedChan& operator=(const DrainedChan&) = delete;
  TurnChan& Chan() { return *ch_; }

 private:
  std::shared_ptr<TurnChan> ch_;
  std::thread drain_;
};

// The prompt size a sub-agent budgets by: code points of every content,
// reasoning and tool-call argument text, over 3.
int64_t subAgentPromptEstimate(const std::vector<ChatMessage>& msgs);
// The context window, or 65536 without one.
int64_t subAgentBudget(const ModelEntry& entry);

}  // namespace mivra::agent

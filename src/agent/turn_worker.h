#pragma once
// The worker of one turn. Everything here is owned by the worker's thread;
// only the channel and the context are shared.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent_mode.h"
#include "agent/chat_message.h"
#include "agent/client.h"
#include "agent/plan.h"
#include "agent/turn_messages.h"
#include "agent/turn_options.h"
#include "base/context.h"
#include "tools/openai_spec.h"
#include "tools/tool.h"

namespace mivra::agent {

class TurnWorker {
 public:
  TurnWorker(base::Context ctx, std::shared_ptr<TurnChan> ch, std::vector<ChatMessage> history, AgentMode mode,
             std::string cwd, TurnOptions options);

  // Runs the turn to its end; the caller closes the channel afterwards.
  void Run();

 private:
  enum class Next { kIterate, kEnd };

  void start();
  Next iterate();
  StreamResult request();
  Next handleAnswer(StreamResult r);
  Next remind(const char* reminder, const char* error);
  Next runBatch(const std::vector<ToolCall>& calls);
  Next abandonBatch();
  // The call's result; none when the turn was cancelled while it waited.
  std::optional<tools::ToolResult> handleCall(const ToolCall& call);
  void inlineRequestedImages();

  // In-loop tools (turn_tools.cpp).
  tools::ToolResult switchModel(const ToolCall& call);
  tools::ToolResult todo(const ToolCall& call);
  // None when the turn was cancelled while the plan or the explorer ran.
  std::optional<tools::ToolResult> createPlan(const ToolCall& call);
  std::optional<tools::ToolResult> explore(const ToolCall& call);
  tools::ToolResult updatePlanStatus(const ToolCall& call);
  std::optional<tools::ToolResult> askUser(const ToolCall& call);
  tools::ToolResult remember(const ToolCall& call);
  std::optional<tools::ToolResult> ocrShortCut(const ToolCall& call);

  // Context budget (turn_budget.cpp).
  void reclaim();
  void compact();
  int64_t window() const { return entry_.ContextWindow; }
  // Tokens of the tool specs, counted on first need: only a reclaim notice
  // reports them, and counting them before the first request would delay it.
  int64_t specsTokens();
  int64_t outputBudget(const std::vector<ChatMessage>& msgs);

  void send(StreamMsg msg);
  void sendHistory();
  bool canceled() const { return ctx_.Done(); }

  base::Context ctx_;
  std::shared_ptr<TurnChan> ch_;
  std::vector<ChatMessage> history_;
  AgentMode mode_;
  std::string cwd_;
  TurnOptions opts_;

  std::string lastUserText_;
  std::string checkpoint_;
  std::string role_;  // "flash" or "pro"
  ModelEntry entry_;  // private copy: Vision may be switched off for the turn
  std::vector<tools::OpenAIToolSpec> specs_;
  std::string specsJSON_;
  std::optional<int64_t> specsTokens_;
  int64_t lastPromptTokens_ = 0;
  int compactPause_ = 0;
  bool compactOff_ = false;
  bool budgetNoticeSent_ = false;
  int reminders_ = 0;
  int failedBatches_ = 0;
  std::vector<PlanItem> todos_;
  int64_t batchBytes_ = 0;
  std::string lastPath_;
  std::vector<std::string> imagesToInline_;
};

}  // namespace mivra::agent

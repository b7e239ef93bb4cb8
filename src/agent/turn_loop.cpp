/*
 * Runs a user turn on a detached thread as a loop of requests, each followed by the tool calls its
 * answer asks for. StartStream hands copies of its input to a TurnWorker; start() picks the model
 * and fixes the prompt prefix, then iterate() repeats until it returns kEnd. Each round trims the
 * history, sends the request and passes the answer to handleAnswer, which ends the turn, adds a
 * reminder or goes to runBatch. history_ is the state that links the rounds, and what happens is
 * reported through the channel. Counters for reminders and failed batches keep a stuck model from
 * looping for good.
 */
#include "agent/turn_loop.h"

#include <thread>

#include "agent/compact.h"
#include "agent/completion_gate.h"
#include "agent/images.h"
#include "agent/output_clamp.h"
#include "agent/preferences.h"
#include "agent/tool_dispatch.h"
#include "agent/turn_worker.h"
#include "agent/workflow_gate.h"
#include "agent/working_mode.h"

namespace mivra::agent {

namespace {

constexpr int64_t kBudgetNoticeBelow = 512;
constexpr const char* kRefusedByUser = "操作已被用户拒绝 (review 模式)";
constexpr const char* kInlinedImageNote =
    "[Image #1]（上一步你请求 OCR 的图片，当前模型支持视觉，已内联在此，请直接识别，勿再调用 OCR。）";

}  // namespace

// With a window of 100000, messages estimated at 92000 and a maximum of 8000, the reserve is 5000
// and the room 3000, so 3000 is returned. If the messages overfill the window, the room is
// negative and the result is 1.
int64_t clampMaxTokens(int64_t maxTokens, int64_t w, const std::vector<ChatMessage>& messages) {
  if (maxTokens <= 0 || w <= 0) return maxTokens;
  // When even the bound leaves enough room, the estimate is skipped.
  if (w - HistoryTokensBound(messages) - w / 20 >= maxTokens) return maxTokens;
  const int64_t room = w - EstimateHistoryTokens(messages) - w / 20;
  if (room < maxTokens) return room >= 1 ? room : 1;
  return maxTokens;
}

TurnStream StartStream(const base::Context& ctx, const std::vector<ChatMessage>& history, AgentMode mode,
                       const std::string& cwd, const TurnOptions& options) {
  auto ch = std::make_shared<TurnChan>(kTurnChanSlots);
  // The thread owns its copies; the channel is closed only once the worker,
  // and with it everything it started, has finished.
  std::thread([ctx, ch, history, mode, cwd, options]() mutable {
    {
      TurnWorker worker(ctx, ch, std::move(history), mode, std::move(cwd), std::move(options));
      worker.Run();
    }
    ch->Close();
  }).detach();
  // The listener and the plain channel lead to the same messages; both share ownership with the
  // worker thread, so either side may finish first.
  return TurnStream{ListenToStream(ch), ch};
}

TurnWorker::TurnWorker(base::Context ctx, std::shared_ptr<TurnChan> ch, std::vector<ChatMessage> history,
                       AgentMode mode, std::string cwd, TurnOptions options)
    : ctx_(std::move(ctx)),
      ch_(std::move(ch)),
      history_(std::move(history)),
      mode_(mode),
      cwd_(std::move(cwd)),
      opts_(std::move(options)) {}

void TurnWorker::Run() {
  start();
  while (iterate() == Next::kIterate) {
  }
}

void TurnWorker::send(StreamMsg msg) {
  // Gives up only when the consumer stopped draining a cancelled turn.
  (void)ch_->Send(ctx_, std::move(msg));
}

void TurnWorker::sendHistory() { send(HistoryUpdateMsg{Snapshot(history_)}); }

void TurnWorker::start() {
  // Searches from the end for the newest user message, whose text may decide the model below.
  for (auto it = history_.rbegin(); it != history_.rend(); ++it) {
    if (it->Role == "user") {
      lastUserText_ = it->Content;
      break;
    }
  }
  checkpoint_ = opts_.Summary;
  // A history that already begins with a system message keeps it, so the prompt from an earlier
  // turn is not rebuilt here. compact() relies on this message being first.
  if (!cwd_.empty() && (history_.empty() || history_.front().Role != "system")) {
    history_.insert(history_.begin(),
                    {.Role = "system", .Content = BuildSystemPrompt(cwd_, opts_.SkillCatalog, checkpoint_)});
  }

  const ModelConfig& models = opts_.Models;
  const bool hasFlash = !models.Flash.Model.empty();
  const bool hasPro = !models.Pro.Model.empty();
  // The default is flash when it is configured, otherwise pro. A pin to a model that is not
  // configured leaves this default in place.
  role_ = hasFlash ? "flash" : "pro";
  entry_ = hasFlash ? models.Flash : models.Pro;
  auto usePro = [&] {
    role_ = "pro";
    entry_ = models.Pro;
  };
  if (opts_.ModelPin == "pro") {
    if (hasPro) usePro();
  } else if (opts_.ModelPin == "flash") {
    if (hasFlash) {
      role_ = "flash";
      entry_ = models.Flash;
    }
  } else if (!lastUserText_.empty() && hasPro && RouteByKeyword(lastUserText_) == "pro") {
    // Keyword routing applies only without a pin to pro or flash, and can only move the turn up to
    // pro.
    usePro();
  }
  send(ModelSwitchMsg{role_, entry_.Model, ""});

  // Built once per turn, so each request offers the same tools and the token count of specsJSON_
  // can be cached.
  specs_ = buildToolSpecs(mode_);
  specsJSON_ = MarshalToolSpecs(specs_);
  const bool hasSystem = !history_.empty() && history_.front().Role == "system";
  send(PrefixSnapshotMsg{entry_.Model, hasSystem ? history_.front().Content : "", specsJSON_});
}

// One round. The pause is counted down before compact() looks at it: set to 4 by a failure, it
// reads 3, 2 and 1 in the next three rounds and 0 in the fourth. Trimming must precede request(),
// which sends whatever history_ holds by then.
TurnWorker::Next TurnWorker::iterate() {
  if (canceled()) return Next::kEnd;
  if (compactPause_ > 0) --compactPause_;
  reclaim();
  compact();
  StreamResult r = request();
  if (r.Err) {
    // A cancelled turn ends silently; other errors are reported before the end.
    if (canceled() || r.Err->Is(base::ErrCanceled())) return Next::kEnd;
    send(StreamErrMsg{*r.Err});
    return Next::kEnd;
  }
  // An answer without usage leaves the previous prompt size in force for the next round's checks.
  if (r.Usage) {
    send(UsageMsg{*r.Usage});
    lastPromptTokens_ = r.Usage->PromptTokens;
  }
  return handleAnswer(std::move(r));
}

int64_t TurnWorker::outputBudget(const std::vector<ChatMessage>& msgs) {
  const int64_t budget = clampMaxTokens(entry_.MaxTokens, window(), msgs);
  // Sent at most once per turn, however many later requests are just as tight.
  if (!budgetNoticeSent_ && entry_.MaxTokens > 0 && window() > 0 && budget < kBudgetNoticeBelow) {
    send(OutputBudgetLowMsg{budget});
    budgetNoticeSent_ = true;
  }
  return budget;
}

// attempt reads entry_ afresh each time, so clearing Vision is enough to make the second try
// render the images for a model without image support. There is a single retry, and its error is
// returned as it is. The rendering works on the outgoing list and leaves history_ unchanged.
StreamResult TurnWorker::request() {
  auto attempt = [&] {
    const std::vector<ChatMessage> msgs =
        renderConvoImages(renderWorkingMode(history_, opts_.WorkingMode),
                          entry_.Vision ? ImageSupport::kVision : ImageSupport::kNone);
    const int64_t budget = outputBudget(msgs);
    return streamOnce(ctx_, {entry_, static_cast<int>(budget)}, msgs, specs_, *ch_);
  };
  StreamResult r = attempt();
  if (r.Err && !canceled() && isImageInputUnsupported(r.Err)) {
    entry_.Vision = false;
    send(VisionUnsupportedMsg{entry_.Model, entry_.BaseURL});
    r = attempt();
  }
  return r;
}

TurnWorker::Next TurnWorker::remind(const char* reminder, const char* error) {
  // The count is shared with completionGate and reset by runBatch, so it limits the reminders
  // given without a batch of tool calls in between.
  if (reminders_ >= kMaxReminders) {
    send(StreamErrMsg{base::Error(error)});
    return Next::kEnd;
  }
  ++reminders_;
  history_.push_back({.Role = "user", .Content = reminder});
  return Next::kIterate;
}

TurnWorker::Next TurnWorker::handleAnswer(StreamResult r) {
  // Against the configured limit, not the clamped budget: a request whose
  // budget was lowered reports its own cut-off through the finish reason.
  const bool cutOff = r.FinishReason == "length" ||
                      (r.Usage && entry_.MaxTokens > 0 && r.Usage->CompletionTokens >= entry_.MaxTokens);
  // The last call's arguments may be incomplete, so none of the calls is run, and the answer is
  // not stored either; the model gets a reminder instead.
  if (cutOff && !r.ToolCalls.empty()) return remind(kReminderTruncatedCalls, kErrTruncatedCalls);
  if (r.ToolCalls.empty() && r.Content.empty() && r.Reasoning.empty()) {
    return remind(kReminderEmptyAnswer, kErrEmptyAnswer);
  }
  // Stored before any tool runs, because the results must follow the message that made the calls.
  // The history gets the repaired arguments, while runBatch works from the originals.
  history_.push_back({.Role = "assistant",
                      .Content = r.Content,
                      .ReasoningContent = r.Reasoning,
                      .ToolCalls = rewriteToolCallArgsForHistory(r.ToolCalls)});
  if (!r.ToolCalls.empty()) return runBatch(r.ToolCalls);

  std::string reminder = completionGate(cutOff ? AnswerEnd::kCutOff : AnswerEnd::kFinished, todos_, &reminders_);
  if (!reminder.empty()) {
    history_.push_back({.Role = "user", .Content = std::move(reminder)});
    return Next::kIterate;
  }
  sendHistory();
  send(StreamDoneMsg{});
  return Next::kEnd;
}

// Cancelled mid-batch: the results finished so far are handed over, so that
// whoever keeps the history keeps them (a call without its result is
// dropped from what the next request sends).
TurnWorker::Next TurnWorker::abandonBatch() {
  sendHistory();
  return Next::kEnd;
}

// Runs the calls one after another in the model's order, so a later call sees what an earlier one
// changed.
TurnWorker::Next TurnWorker::runBatch(const std::vector<ToolCall>& calls) {
  reminders_ = 0;
  // One count for the whole batch: each result's clamping takes into account what the earlier ones
  // added.
  batchBytes_ = 0;
  bool anySucceeded = false;
  for (const ToolCall& call : calls) {
    const std::string& name = call.Function.Name;
    std::shared_ptr<ReviewChan> review;
    // A workflow run asks for approval in every mode; other calls ask only in review mode, when
    // they change the workspace.
    if ((mode_ == AgentMode::Review && ChangesTheWorkspace(name)) || isWorkflowRun(call)) {
      review = std::make_shared<ReviewChan>();
    }
    // Must be sent before the wait below, since it carries the channel on which the consumer
    // answers.
    send(ToolCallStartMsg{name, call.Function.Arguments, review});
    std::optional<tools::ToolResult> result;
    if (review) {
      base::Result<bool> approved = review->Recv(ctx_);
      if (!approved.ok()) return Next::kEnd;
      // A refusal fills in the result, so the call is skipped but still answered in the history,
      // and it counts as a failure.
      if (!*approved) result = tools::ToolResult{kRefusedByUser, false};
    }
    if (!result) {
      result = handleCall(call);
      if (!result) return abandonBatch();
    }
    send(ToolCallResultMsg{name, result->Output, result->Success});
    // The consumer was just sent the output in full; the history keeps the clamped text, which is
    // what later requests pay for.
    history_.push_back({.Role = "tool",
                        .Content = clampTurnToolOutput(name, result->Output, &batchBytes_),
                        .ToolCallID = call.ID,
                        .Name = name});
    anySucceeded = anySucceeded || result->Success;
  }
  // Done only after the last result: a user message between two results would make
  // sanitizeToolPairs drop those after it.
  inlineRequestedImages();
  sendHistory();
  // A single success clears the count, so only batches that fail entirely, one after another, add
  // up to the limit.
  if (anySucceeded) {
    failedBatches_ = 0;
    return Next::kIterate;
  }
  if (++failedBatches_ >= kMaxFailedBatches) {
    send(StreamErrMsg{base::Error(failedBatchesError(kMaxFailedBatches))});
    return Next::kEnd;
  }
  return Next::kIterate;
}

void TurnWorker::inlineRequestedImages() {
  for (std::string& path : imagesToInline_) {
    history_.push_back({.Role = "user", .Content = kInlinedImageNote, .ImagePaths = {std::move(path)}});
  }
  // The paths have been moved out, so leaving the entries would inline empty paths after the next
  // batch.
  imagesToInline_.clear();
}

// Names the loop handles itself are caught here, before the tool table is asked. An empty return
// makes runBatch abandon the rest of the batch.
std::optional<tools::ToolResult> TurnWorker::handleCall(const ToolCall& call) {
  const std::string& name = call.Function.Name;
  if (name == "SwitchModel") return switchModel(call);
  if (name == "Todo") return todo(call);
  if (name == "CreatePlan") return createPlan(call);
  if (name == "UpdatePlanStatus") return updatePlanStatus(call);
  if (name == "AskUser") return askUser(call);
  if (name == "Remember") return remember(call);
  if (name == "Explore") return explore(call);
  if (name == "Workflow") {
    if (!opts_.Workflow) {
      return tools::ToolResult{
          "工具 " + name + " 在此版本中尚不可用,请改用其他工具(如 Read、Grep、Glob、Bash)完成这一步。", false};
    }
    tools::ToolResult r = opts_.Workflow(ctx_, mode_, cwd_, opts_.SkillCatalog, ch_, {call, opts_.Models});
    // After a cancellation the workflow's result is discarded and the batch given up.
    if (canceled()) return std::nullopt;
    return r;
  }
  if (name == "OCR") {
    // When the shortcut gives no result, the call falls through to the normal OCR executor.
    if (auto shortcut = ocrShortCut(call)) return shortcut;
  }
  // lastPath_ belongs to the worker, so an Update can reuse a path named in an earlier batch of
  // the same turn.
  return executeTool(ctx_, call, mode_, &lastPath_);
}

}  // namespace mivra::agent

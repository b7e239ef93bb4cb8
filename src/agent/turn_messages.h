#pragma once
// What one agent turn reports, in order, through its turn channel, and the
// two replies that travel the other way (an approval, an answer) over
// one-slot channels carried inside the message that asks.
//
// Lists inside a sent message are never changed afterwards: histories travel
// as shared immutable snapshots, the other lists as the message's own copies.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "agent/chat_message.h"
#include "agent/plan.h"
#include "base/chan.h"
#include "base/error.h"

namespace mivra::agent {

// A history as it stood when it was sent.
using HistorySnapshot = std::shared_ptr<const std::vector<ChatMessage>>;

inline HistorySnapshot Snapshot(const std::vector<ChatMessage>& history) {
  return std::make_shared<const std::vector<ChatMessage>>(history);
}

using ReviewChan = base::OneSlot<bool>;           // true runs the call, false refuses it
using AnswerChan = base::OneSlot<std::string>;    // "" means the user cancelled the question

// One piece of the answer text as it streams in (also Workflow progress text).
struct TokenMsg {
  std::string Text;
};
// One piece of reasoning; within one stream event it comes before the event's TokenMsg.
struct ReasoningTokenMsg {
  std::string Text;
};
// A tool call about to be handled. Args as the model sent them (unrepaired).
// ReviewCh is set only when the call waits for the user's approval.
struct ToolCallStartMsg {
  std::string Name;
  std::string Args;
  std::shared_ptr<ReviewChan> ReviewCh;
};
// The call's result before the per-batch clamp.
struct ToolCallResultMsg {
  std::string Name;
  std::string Output;
  bool Success = false;
};
// The worker's whole current history, system message first when it has one.
struct HistoryUpdateMsg {
  HistorySnapshot History;
};
struct UsageMsg {
  UsageInfo Usage;
};
// Which slot answers: at turn start (empty Reason) and after SwitchModel.
struct ModelSwitchMsg {
  std::string Role;  // "flash" or "pro"
  std::string ModelID;
  std::string Reason;
};
// What every request of this turn begins with.
struct PrefixSnapshotMsg {
  std::string Model;
  std::string SystemPrompt;
  std::string ToolSpecsJSON;
};
// A failed request will be repeated after Delay; Attempt counts from 1.
struct RetryNoticeMsg {
  int64_t Attempt = 0;
  int64_t Max = 0;
  std::chrono::nanoseconds Delay{0};
  std::string Reason;
};
struct CompactingMsg {};
struct CompactedMsg {
  std::string Summary;
  int64_t Turns = 0;
  HistorySnapshot History;  // fresh system prompt first
  int64_t EstPromptTokens = 0;
};
struct CompactFailedMsg {
  std::string Reason;
  bool Retrying = false;
};
// Old tool results were replaced by placeholders.
struct ContextReclaimedMsg {
  int64_t Count = 0;
  int64_t Tokens = 0;
  int64_t EstPromptTokens = 0;
};
// The window leaves fewer than 512 tokens for the answer.
struct OutputBudgetLowMsg {
  int64_t Available = 0;
};
// The endpoint refused images; the request is repeated without them.
struct VisionUnsupportedMsg {
  std::string Model;
  std::string BaseURL;
};
struct PlanCreatedMsg {
  std::vector<PlanItem> Plans;
  std::string Kind;  // "todo" or "createplan"
  std::vector<std::string> Phases;  // workflow progress only
};
struct TaskStatusMsg {
  std::string ID;
  PlanStatus Status;
  std::string Summary;
};
// The model asks the user; the worker waits for one text on ResponseCh.
struct AskUserMsg {
  std::vector<AskQuestion> Questions;
  std::shared_ptr<AnswerChan> ResponseCh;
};
struct StreamDoneMsg {};
struct StreamErrMsg {
  base::Error Err;
};

using StreamMsg =
    std::variant<TokenMsg, ReasoningTokenMsg, ToolCallStartMsg, ToolCallResultMsg, HistoryUpdateMsg, UsageMsg,
                 ModelSwitchMsg, PrefixSnapshotMsg, RetryNoticeMsg, CompactingMsg, CompactedMsg, CompactFailedMsg,
                 ContextReclaimedMsg, OutputBudgetLowMsg, VisionUnsupportedMsg, PlanCreatedMsg, TaskStatusMsg,
                 AskUserMsg, StreamDoneMsg, StreamErrMsg>;

// The turn channel. Writers: the turn's worker and the tasks a CreatePlan or
// Workflow call started; the worker closes it after they have all ended. The
// consumer is its only reader and must drain it until it is closed.
using TurnChan = base::Chan<StreamMsg>;
inline constexpr size_t kTurnChanSlots = 128;

}  // namespace mivra::agent

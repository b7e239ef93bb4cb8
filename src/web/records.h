#pragma once
// The records the web panel mirrors to browsers: change events and the
// snapshot they build. Plain values; their JSON forms are in records_json.h.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/plan.h"

namespace mivra::web {

// Token counts of the last model call.
struct Usage {
  int64_t PromptTokens = 0;
  int64_t CompletionTokens = 0;
  int64_t CacheHit = 0;
  int64_t CacheMiss = 0;

  bool operator==(const Usage&) const = default;
};

struct PlanNode {
  std::string ID;
  std::string Title;
  std::string Model;
  std::string Status;
  std::string Summary;
  std::vector<std::string> DependsOn;

  bool operator==(const PlanNode&) const = default;
};

// One entry of the mirrored transcript. Role is "user", "assistant",
// "thinking" or "tool"; the last five fields describe a tool entry.
struct Message {
  std::string Role;
  std::string Content;
  std::string ID;
  std::string Name;
  std::string Args;
  std::string Status;
  std::string Output;

  bool operator==(const Message&) const = default;
};

struct ToolCallView {
  std::string ID;
  std::string Name;
  std::string Args;
  std::string Status;  // "running", "done" or "failed"
  std::string Output;

  bool operator==(const ToolCallView&) const = default;
};

struct ModelsInfo {
  std::string Flash;
  std::string Pro;
  std::string ActiveRole;  // "flash" or "pro"

  bool operator==(const ModelsInfo&) const = default;
};

// The tool call waiting for the user's approval.
struct ReviewInfo {
  std::string Name;
  std::string Args;

  bool operator==(const ReviewInfo&) const = default;
};

struct SessionInfo {
  std::string ID;
  std::string Title;
  bool Active = false;

  bool operator==(const SessionInfo&) const = default;
};

// One change of the live session. Which fields a kind carries is the hub's
// business (hub.cpp); an empty field is left out of the JSON.
struct Event {
  std::string Kind;
  std::string Text;
  std::string ID;
  std::string Name;
  std::string Args;
  std::string Output;
  std::optional<bool> Success;  // written whenever set, also when false
  std::string Role;
  std::string ModelID;
  std::string Reason;
  std::string Flash;
  std::string Pro;
  std::vector<PlanNode> Plan;
  std::string PlanKind;
  std::string Status;
  std::string Summary;
  std::optional<web::Usage> Usage;
  bool Approve = false;
  std::vector<agent::AskQuestion> Questions;
  std::vector<SessionInfo> Sessions;
  std::vector<Message> Messages;
  std::vector<std::string> Queued;

  bool operator==(const Event&) const = default;
};

// An event that carries nothing but its kind and, for most kinds, one text.
inline Event TextEvent(std::string kind, std::string text = {}) {
  Event ev;
  ev.Kind = std::move(kind);
  ev.Text = std::move(text);
  return ev;
}

// Everything a browser shows.
struct Snapshot {
  std::vector<Message> Messages;
  std::vector<PlanNode> Plan;
  std::vector<PlanNode> Step;
  std::vector<ToolCallView> ToolCalls;
  std::optional<web::Usage> Usage;
  bool Streaming = false;
  ModelsInfo Models;
  std::string Workspace;
  std::string Lang;
  std::optional<ReviewInfo> ReviewPending;
  std::vector<agent::AskQuestion> AskQuestions;
  std::vector<std::string> Queued;
  bool ShowThinking = false;
  std::string Vendor;
  std::string Routing;
  std::string Mode;
  std::string Sandbox;
  std::string WorkingMode;
  std::string CodeGraph;
  std::string Balance;
  std::vector<SessionInfo> Sessions;

  bool operator==(const Snapshot&) const = default;
};

}  // namespace mivra::web

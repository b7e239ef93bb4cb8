// The hub's state machine: how each kind of event changes the snapshot.

#include "web/hub.h"

namespace mivra::web {

namespace {

// An empty value means the event did not carry the field, so the old value stays. A field set only
// through here cannot be cleared by an event.
void setIfGiven(std::string& field, const std::string& value) {
  if (!value.empty()) field = value;
}

// Every node with the event's id is updated; an id that matches none changes nothing.
void updatePlanNodes(std::vector<PlanNode>& nodes, const Event& ev) {
  for (auto& n : nodes) {
    if (n.ID != ev.ID) continue;
    setIfGiven(n.Status, ev.Status);
    setIfGiven(n.Summary, ev.Summary);
  }
}

}  // namespace

// Runs with mu_ held by the caller. The event comes back because tool calls and their results get
// their ID here, and the returned copy is the one sent to browsers. k refers into ev, so no branch
// may move or change ev.Kind.
Event Hub::applyLocked(Event ev) {
  const std::string& k = ev.Kind;
  if (k == "user_message") {
    snap_.Messages.push_back(Message{"user", ev.Text, "", "", "", "", ""});
    snap_.Plan.clear();
    snap_.Step.clear();
    snap_.ToolCalls.clear();
    snap_.ReviewPending.reset();
    snap_.AskQuestions.clear();
    snap_.Streaming = true;
    closeOpenLocked();
  } else if (k == "token") {
    openThinking_ = -1;
    appendStreamedLocked("assistant", openAssistant_, ev.Text);
  } else if (k == "reasoning_token") {
    if (snap_.ShowThinking) {
      // Only the first token of a reasoning run closes the answer. With thinking shown, token "a",
      // reasoning "b", token "c" give three entries; with it hidden, "a" and "c" join into one
      // entry, "ac".
      if (openThinking_ < 0) openAssistant_ = -1;
      appendStreamedLocked("thinking", openThinking_, ev.Text);
    }
  } else if (k == "tool_call") {
    // The same id goes into the event, the tool list and the transcript; the first call of the
    // process gets "1".
    ev.ID = std::to_string(++toolSeq_);
    snap_.ToolCalls.push_back(ToolCallView{ev.ID, ev.Name, ev.Args, "running", ""});
    snap_.Messages.push_back(Message{"tool", "", ev.ID, ev.Name, ev.Args, "running", ""});
    // Text that follows must open a new entry below the tool's instead of growing the one above
    // it.
    closeOpenLocked();
  } else if (k == "tool_result") {
    applyToolResultLocked(ev);
  } else if (k == "plan") {
    (ev.PlanKind == "createplan" ? snap_.Step : snap_.Plan) = ev.Plan;
  } else if (k == "plan_status") {
    // The event does not say which list its node is in, so both are searched.
    updatePlanNodes(snap_.Plan, ev);
    updatePlanNodes(snap_.Step, ev);
  } else if (k == "usage") {
    snap_.Usage = ev.Usage;
  } else if (k == "done" || k == "error") {
    snap_.Streaming = false;
    closeOpenLocked();
  } else if (k == "interrupted") {
    snap_.Streaming = false;
    snap_.ReviewPending.reset();
    snap_.AskQuestions.clear();
    snap_.Queued.clear();
    closeOpenLocked();
  } else if (k == "model_switch") {
    setIfGiven(snap_.Models.ActiveRole, ev.Role);
  } else if (k == "queued") {
    snap_.Queued = ev.Queued;
  } else if (k == "sessions") {
    snap_.Sessions = ev.Sessions;
  } else if (k == "session_loaded") {
    snap_.Messages = ev.Messages;
    snap_.Plan.clear();
    snap_.Step.clear();
    snap_.ToolCalls.clear();
    snap_.Usage.reset();
    snap_.ReviewPending.reset();
    snap_.Queued.clear();
    snap_.Streaming = false;
    // The open indexes point into the replaced transcript; kept, they could reach past the end of
    // the new one.
    closeOpenLocked();
  } else if (k == "mode") {
    setIfGiven(snap_.Mode, ev.Text);
  } else if (k == "lang") {
    setIfGiven(snap_.Lang, ev.Text);
  } else if (k == "vendor") {
    setIfGiven(snap_.Vendor, ev.Text);
  } else if (k == "routing") {
    setIfGiven(snap_.Routing, ev.Text);
  } else if (k == "sandbox") {
    setIfGiven(snap_.Sandbox, ev.Text);
  } else if (k == "working_mode") {
    setIfGiven(snap_.WorkingMode, ev.Text);
  } else if (k == "codegraph") {
    setIfGiven(snap_.CodeGraph, ev.Text);
  } else if (k == "balance") {
    // Assigned directly, so an empty text clears the balance, unlike the settings above.
    snap_.Balance = ev.Text;
  } else if (k == "show_thinking") {
    snap_.ShowThinking = ev.Text == "on";
    if (!snap_.ShowThinking) openThinking_ = -1;
  } else if (k == "ask_request") {
    snap_.AskQuestions = ev.Questions;
  } else if (k == "ask_resolved") {
    snap_.AskQuestions.clear();
  } else if (k == "review_request") {
    snap_.ReviewPending = ReviewInfo{ev.Name, ev.Args};
  } else if (k == "review_resolved") {
    snap_.ReviewPending.reset();
  }
  // "notice", "models" and unknown kinds change nothing and are still sent.
  return ev;
}

}  // namespace mivra::web

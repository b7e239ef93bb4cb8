// The session's side of the web mirror: every event the loop sends goes
// through broadcast, on the loop thread, and only when a hub exists.

#include <map>

#include "base/text.h"
#include "session/session.h"
#include "tools/sandbox.h"
#include "tui/composer.h"
#include "tui/lang.h"
#include "tui/session_model.h"
#include "tui/texts.h"
#include "tui/web_address.h"
#include "web/hub.h"
#include "web/records.h"

namespace mivra::tui {

// Does nothing without a hub, so callers need no check of their own; those whose event is costly
// to build still test hub first to spare the work.
void model::broadcast(web::Event ev) {
  if (hub) hub->Broadcast(std::move(ev));
}

void model::broadcastQueued() {
  if (!hub) return;
  web::Event ev;
  ev.Kind = "queued";
  // Each change sends the whole list: previews keep it small.
  ev.Queued.reserve(queuedInput.size());
  // A cut shorter in bytes than the entry means that runes were dropped, and only then is "…"
  // added. The queue itself keeps the full text, which popQueuedInput later submits.
  for (const std::string& q : queuedInput) {
    const std::string_view cut = base::RunePrefix(q, kQueuedPreviewRunes);
    ev.Queued.push_back(cut.size() < q.size() ? std::string(cut) + "…" : q);
  }
  broadcast(std::move(ev));
}

// A full queue keeps what it holds and turns the new entry away, telling both the transcript and
// the web page. Returns whether the text was queued.
bool model::queueInput(const std::string& text) {
  if (queuedInput.size() >= kQueuedInputMax) {
    const std::string max = std::to_string(kQueuedInputMax);
    const std::string note =
        CurrentLang() == "en"
            ? "The message queue is full (at most " + max + "); this one was not queued. Send it after this turn ends."
            : "排队的消息已满(最多 " + max + " 条),这条没有加入队列,请等本轮结束后再发。";
    appendChat("System", note);
    broadcast(web::TextEvent("notice", note));
    return false;
  }
  queuedInput.push_back(text);
  broadcastQueued();
  return true;
}

// Sends the present value of each control as its own event, then the conversation list. An empty
// sandbox mode goes out as "native", the same default the status panel shows.
void model::broadcastControlState() {
  if (!hub) return;
  broadcast(web::TextEvent("vendor", endpointHost(models)));
  broadcast(web::TextEvent("routing", modelPin));
  broadcast(web::TextEvent("mode", std::string(agent::AgentModeName(mode))));
  std::string sandbox = tools::CurrentSandboxMode();
  broadcast(web::TextEvent("sandbox", sandbox.empty() ? "native" : sandbox));
  broadcast(web::TextEvent("working_mode", workingMode));
  broadcast(web::TextEvent("codegraph", svc_.codegraphStatus ? svc_.codegraphStatus() : "idle"));
  broadcast(web::TextEvent("show_thinking", showThinking ? "on" : "off"));
  broadcastSessions();
}

void model::broadcastSessions() {
  if (!hub || !session) return;
  auto convs = session->ListConversations();
  // Newest first; conversations created at the same time keep the order they were listed in.
  std::stable_sort(convs.begin(), convs.end(),
                   [](const session::ConvInfo& a, const session::ConvInfo& b) { return b.CreatedAt < a.CreatedAt; });
  web::Event ev;
  ev.Kind = "sessions";
  for (const auto& c : convs) {
    ev.Sessions.push_back({c.ID, c.Title.empty() ? T("session.untitled") : c.Title, c.Active});
  }
  broadcast(std::move(ev));
}

// Rebuilds the page's transcript from history in two passes. A tool's output is a separate message
// from the assistant message that called it, so outputs are first gathered by call ID and then
// joined to their calls. If an ID repeats, the last output wins.
void model::broadcastSessionLoaded() {
  if (!hub) return;
  std::map<std::string, std::string> results;
  for (const auto& m : history) {
    if (m.Role == "tool" && !m.ToolCallID.empty()) results[m.ToolCallID] = m.Content;
  }
  web::Event ev;
  ev.Kind = "session_loaded";
  for (const auto& m : history) {
    const bool blank = base::TrimSpace(m.Content).empty();
    if (m.Role == "user") {
      if (!blank) ev.Messages.push_back({"user", m.Content, "", "", "", "", ""});
    } else if (m.Role == "assistant") {
      // An assistant message may carry only tool calls: its blank text is skipped, its calls are
      // still sent.
      if (!blank) ev.Messages.push_back({"assistant", m.Content, "", "", "", "", ""});
      for (const auto& call : m.ToolCalls) {
        auto it = results.find(call.ID);
        // A call with no output in the history is sent with an empty one.
        ev.Messages.push_back({"tool", "", call.ID, call.Function.Name, call.Function.Arguments, "done",
                               it == results.end() ? "" : it->second});
      }
    }
  }
  broadcast(std::move(ev));
}

}  // namespace mivra::tui

/*
 * Writes events and snapshots as JSON straight into a JsonWriter, with no tree in between. The
 * record writers are shared by both forms and each emits one complete value, so the caller writes
 * the key first. The two forms treat absence differently: an event leaves out its empty fields,
 * while a snapshot keeps its top-level keys, with null for an empty list or unset record;
 * showThinking is the one exception. A change to a shared writer therefore shows in both.
 */
#include "web/records_json.h"

namespace mivra::web {

namespace {

using base::JsonWriter;

// A reader cannot tell an empty text from a missing one: a "balance" event that clears the balance
// arrives with no "text" key.
void optText(JsonWriter& w, const char* key, const std::string& v) {
  if (!v.empty()) w.Key(key).String(v);
}

// Would write [] for an empty list, but both callers check for that first and leave the key out.
void writeTexts(JsonWriter& w, const std::vector<std::string>& list) {
  w.BeginArray();
  for (const auto& s : list) w.String(s);
  w.EndArray();
}

// A list of records: null when empty (the snapshot's form), else an array.
template <typename T, typename Fn>
void listOrNull(JsonWriter& w, const std::vector<T>& list, Fn&& write_one) {
  if (list.empty()) {
    w.Null();
    return;
  }
  w.BeginArray();
  for (const auto& v : list) write_one(w, v);
  w.EndArray();
}

void writeUsage(JsonWriter& w, const Usage& u) {
  w.BeginObject()
      .Key("promptTokens").Int(u.PromptTokens)
      .Key("completionTokens").Int(u.CompletionTokens)
      .Key("cacheHit").Int(u.CacheHit)
      .Key("cacheMiss").Int(u.CacheMiss)
      .EndObject();
}

void writePlanNode(JsonWriter& w, const PlanNode& n) {
  w.BeginObject().Key("id").String(n.ID).Key("title").String(n.Title).Key("model").String(n.Model);
  w.Key("status").String(n.Status);
  // The summary and the dependencies are optional even inside a snapshot; the other fields are
  // written also when empty.
  optText(w, "summary", n.Summary);
  if (!n.DependsOn.empty()) writeTexts(w.Key("dependsOn"), n.DependsOn);
  w.EndObject();
}

// Entries that are not tool calls leave the last five fields empty, so a user's "hi" becomes just
// {"role":"user","content":"hi"}.
void writeMessage(JsonWriter& w, const Message& m) {
  w.BeginObject().Key("role").String(m.Role).Key("content").String(m.Content);
  optText(w, "id", m.ID);
  optText(w, "name", m.Name);
  optText(w, "args", m.Args);
  optText(w, "status", m.Status);
  optText(w, "output", m.Output);
  w.EndObject();
}

void writeToolCall(JsonWriter& w, const ToolCallView& t) {
  // The arguments go out as one JSON string, not as a nested object, whatever text they hold.
  w.BeginObject().Key("id").String(t.ID).Key("name").String(t.Name).Key("args").String(t.Args);
  w.Key("status").String(t.Status);
  optText(w, "output", t.Output);
  w.EndObject();
}

void writeSession(JsonWriter& w, const SessionInfo& s) {
  w.BeginObject().Key("id").String(s.ID).Key("title").String(s.Title).Key("active").Bool(s.Active).EndObject();
}

void writeQuestion(JsonWriter& w, const agent::AskQuestion& q) {
  w.BeginObject().Key("question").String(q.Question).Key("multiple").Bool(q.Multiple).Key("options");
  // Goes through listOrNull directly, so a question without options has "options": null in events
  // too.
  listOrNull(w, q.Options, [](JsonWriter& w, const agent::AskOption& o) {
    w.BeginObject().Key("label").String(o.Label).Key("value").String(o.Value).EndObject();
  });
  w.EndObject();
}

// An event's lists are left out when empty.
template <typename T, typename Fn>
void optList(JsonWriter& w, const char* key, const std::vector<T>& list, Fn&& write_one) {
  // Returning before the key is written keeps null out of events. An event that empties a list,
  // such as "sessions" with none left, thus arrives without the key, and its kind alone tells the
  // reader that the list is now empty.
  if (list.empty()) return;
  w.Key(key);
  listOrNull(w, list, write_one);
}

}  // namespace

void WriteEvent(JsonWriter& w, const Event& ev) {
  w.BeginObject().Key("kind").String(ev.Kind);
  optText(w, "text", ev.Text);
  optText(w, "id", ev.ID);
  optText(w, "name", ev.Name);
  optText(w, "args", ev.Args);
  optText(w, "output", ev.Output);
  // Tests whether the value is set, not what it is: a failed tool must reach the browser as false,
  // while other events have no such key.
  if (ev.Success) w.Key("success").Bool(*ev.Success);
  optText(w, "role", ev.Role);
  optText(w, "modelId", ev.ModelID);
  optText(w, "reason", ev.Reason);
  optText(w, "flash", ev.Flash);
  optText(w, "pro", ev.Pro);
  optList(w, "plan", ev.Plan, writePlanNode);
  optText(w, "planKind", ev.PlanKind);
  optText(w, "status", ev.Status);
  optText(w, "summary", ev.Summary);
  if (ev.Usage) writeUsage(w.Key("usage"), *ev.Usage);
  // Written only when true; a missing key means false.
  if (ev.Approve) w.Key("approve").Bool(true);
  optList(w, "questions", ev.Questions, writeQuestion);
  optList(w, "sessions", ev.Sessions, writeSession);
  optList(w, "messages", ev.Messages, writeMessage);
  if (!ev.Queued.empty()) writeTexts(w.Key("queued"), ev.Queued);
  w.EndObject();
}

void WriteSnapshot(JsonWriter& w, const Snapshot& s) {
  w.BeginObject();
  listOrNull(w.Key("messages"), s.Messages, writeMessage);
  listOrNull(w.Key("plan"), s.Plan, writePlanNode);
  listOrNull(w.Key("step"), s.Step, writePlanNode);
  listOrNull(w.Key("toolCalls"), s.ToolCalls, writeToolCall);
  w.Key("usage");
  // Null means no usage is known, which differs from a usage object whose counts are all zero.
  if (s.Usage) writeUsage(w, *s.Usage); else w.Null();
  w.Key("streaming").Bool(s.Streaming);
  w.Key("models").BeginObject()
      .Key("flash").String(s.Models.Flash)
      .Key("pro").String(s.Models.Pro)
      .Key("activeRole").String(s.Models.ActiveRole)
      .EndObject();
  w.Key("workspace").String(s.Workspace).Key("lang").String(s.Lang);
  w.Key("reviewPending");
  if (s.ReviewPending) {
    w.BeginObject().Key("name").String(s.ReviewPending->Name).Key("args").String(s.ReviewPending->Args).EndObject();
  } else {
    w.Null();
  }
  listOrNull(w.Key("askQuestions"), s.AskQuestions, writeQuestion);
  // Not writeTexts, which would give [] where a snapshot's empty lists are null.
  listOrNull(w.Key("queued"), s.Queued, [](JsonWriter& w, const std::string& q) { w.String(q); });
  // Left out when off, unlike "streaming", which is written either way.
  if (s.ShowThinking) w.Key("showThinking").Bool(true);
  w.Key("vendor").String(s.Vendor).Key("routing").String(s.Routing).Key("mode").String(s.Mode);
  w.Key("sandbox").String(s.Sandbox).Key("workingMode").String(s.WorkingMode);
  w.Key("codegraph").String(s.CodeGraph).Key("balance").String(s.Balance);
  listOrNull(w.Key("sessions"), s.Sessions, writeSession);
  w.EndObject();
}

// Uses a writer of its own and returns the finished text; WriteEvent instead adds the event to
// whatever the caller's writer already holds.
std::string EventJSON(const Event& ev) {
  JsonWriter w;
  WriteEvent(w, ev);
  return w.Take();
}

std::string SnapshotJSON(const Snapshot& snap) {
  JsonWriter w;
  WriteSnapshot(w, snap);
  return w.Take();
}

}  // namespace mivra::web

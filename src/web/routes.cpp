#include "web/routes.h"

#include <httplib.h>

#include <array>
#include <chrono>
#include <string_view>

#include "base/json_writer.h"
#include "web/answers.h"
#include "web/records_json.h"
#include "web/request_guard.h"
#include "web/request_head.h"
#include "web/static_files.h"

namespace mivra::web {

// What became of a route's action; outside the unnamed namespace because
// Routes::FieldRoute holds actions that return it.
enum class Taken { kYes, kBusy, kUnwired };

namespace {

using httplib::Request;
using httplib::Response;

constexpr auto kCoalesce = std::chrono::milliseconds(15);

struct Route {
  std::string_view path;
  bool post_only;
  void (Routes::*handler)(const Request&, Response&);
};

constexpr std::array kRoutes{
    Route{"/api/events", false, &Routes::handleEvents},
    Route{"/api/state", false, &Routes::handleState},
    Route{"/api/files", false, &Routes::handleFiles},
    Route{"/api/input", true, &Routes::handleInput},
    Route{"/api/review", true, &Routes::handleReview},
    Route{"/api/ask-answer", true, &Routes::handleAskAnswer},
    Route{"/api/interrupt", true, &Routes::handleInterrupt},
    Route{"/api/session-rename", true, &Routes::handleSessionRename},
    Route{"/api/compact", true, &Routes::handleCompact},
    Route{"/api/mcp-list", false, &Routes::handleMcpList},
    Route{"/api/mcp-add", true, &Routes::handleMcpAdd},
    Route{"/api/skill-list", false, &Routes::handleSkillList},
    Route{"/api/skill-search", true, &Routes::handleSkillSearch},
    Route{"/api/skill-install", true, &Routes::handleSkillInstall},
    Route{"/api/skill-install-source", true, &Routes::handleSkillInstallSource},
};

std::string sseFrame(std::string_view name, std::string_view json) {
  std::string out;
  out.reserve(json.size() + name.size() + 16);
  out.append("event: ").append(name).append("\ndata: ").append(json).append("\n\n");
  return out;
}

// Busy when the session refused the action (its queue is full); unwired when
// the program never set the callback, a fault of its own that must not pass
// for success.
template <typename Fn, typename... Args>
Taken callIf(const Fn& fn, Args&&... args) {
  if (!fn) return Taken::kUnwired;
  return fn(std::forward<Args>(args)...) ? Taken::kYes : Taken::kBusy;
}

// 204 when the session took the action, 503 when it could not, 500 when
// nothing was there to take it.
void answerTaken(const Request& req, Response& res, Taken taken) {
  if (taken == Taken::kUnwired) return Unwired(res, req.path);
  if (taken == Taken::kBusy) return AnswerText(res, 503, "busy");
  NoContent(res);
}

}  // namespace

bool Routes::authed(const Request& req) const {
  if (req.has_param("t") && TokenEquals(panel_.token, req.get_param_value("t"))) return true;
  return req.has_header(kTokenHeader) && TokenEquals(panel_.token, req.get_header_value(kTokenHeader));
}

void Routes::Dispatch(const Request& req, Response& res) {
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  // The same rules as the head was admitted by, applied to the library's own
  // reading of the request.
  const std::string host = req.get_header_value("Host");
  if (!l_.anyHost() && !HostAllowed(host, l_.allowedHosts())) return Forbidden(res);
  if (req.has_header("Origin") && !OriginAllowed(req.get_header_value("Origin"), host)) return Forbidden(res);
  if (NeedsToken(req.path) && !authed(req)) return Forbidden(res);
  const Route* route = nullptr;
  for (const auto& r : kRoutes) {
    if (r.path == req.path) route = &r;
  }
  const FieldRoute* field = route ? nullptr : findFieldRoute(req.path);
  if (((route && route->post_only) || field) && req.method != "POST") return Forbidden(res);
  // A hostile page can post forms and plain text without asking; JSON it cannot.
  if (req.method == "POST" && !IsJsonContentType(req.get_header_value("Content-Type"))) {
    return AnswerText(res, 415, "unsupported media type");
  }
  if (field) return postField(req, res, *field);
  if (!route) return handleIndex(req, res);
  (this->*route->handler)(req, res);
}

struct Routes::FieldRoute {
  std::string_view path;
  const char* field;
  Taken (*action)(Routes&, const std::string&);
};

const Routes::FieldRoute* Routes::findFieldRoute(std::string_view path) {
  static constexpr FieldRoute kFieldRoutes[] = {
      {"/api/new", "", [](Routes& r, const std::string&) { return callIf(r.panel_.callbacks.OnNewSession); }},
      {"/api/switch", "id",
       [](Routes& r, const std::string& v) { return callIf(r.panel_.callbacks.OnSwitchSession, v); }},
      {"/api/session-delete", "id",
       [](Routes& r, const std::string& v) { return callIf(r.panel_.callbacks.OnDeleteSession, v); }},
      {"/api/model", "role", [](Routes& r, const std::string& v) { return callIf(r.panel_.callbacks.OnSetModel, v); }},
      {"/api/mode", "mode", [](Routes& r, const std::string& v) { return callIf(r.panel_.callbacks.OnSetMode, v); }},
      {"/api/sandbox", "mode",
       [](Routes& r, const std::string& v) { return callIf(r.panel_.callbacks.OnSetSandbox, v); }},
      {"/api/workingmode", "mode",
       [](Routes& r, const std::string& v) { return callIf(r.panel_.callbacks.OnSetWorkingMode, v); }},
      {"/api/lang", "lang", [](Routes& r, const std::string& v) { return callIf(r.panel_.callbacks.OnSetLang, v); }},
      {"/api/mcp-delete", "name",
       [](Routes& r, const std::string& v) { return callIf(r.panel_.callbacks.OnMcpDelete, v); }},
      {"/api/skill-delete", "name",
       [](Routes& r, const std::string& v) {
         r.deleteSkill(v);
         return Taken::kYes;
       }},
  };
  for (const auto& r : kFieldRoutes) {
    if (r.path == path) return &r;
  }
  return nullptr;
}

void Routes::postField(const Request& req, Response& res, const FieldRoute& route) {
  std::string value;
  if (route.field[0] != '\0') {
    auto obj = DecodeObject(req.body);
    if (!obj) return BadRequest(res);
    for (const auto& [k, v] : obj->items()) {
      if (!v.is_string() && !v.is_null()) return BadRequest(res);
    }
    value = *TextField(*obj, route.field);
  }
  // Every action but "new" ignores an empty value.
  const bool skipped = value.empty() && route.field[0] != '\0';
  answerTaken(req, res, skipped ? Taken::kYes : route.action(*this, value));
}

// Reached only with the token, for a path under /api that no route names: the
// page's files themselves are answered by the accepting layer.
void Routes::handleIndex(const Request& req, Response& res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("Cross-Origin-Resource-Policy", "same-origin");
  if (panel_.page.empty()) return AnswerText(res, 500, "embed error");
  FileAnswer f = ServeFile(panel_.page, req.path);
  res.status = f.status;
  if (!f.location.empty()) {
    res.set_header("Location", f.location);
    return;
  }
  res.set_header("Content-Security-Policy", kPagePolicy);
  res.set_content(std::string(f.body), f.content_type);
}

namespace {

// The most text one joined event carries, and about the most one write
// takes from the queue: a reader that stops reading must leave the rest in
// the queue, where the hub sees it fall behind.
constexpr size_t kMaxJoinedText = 64 << 10;
constexpr size_t kMaxTakenText = 1 << 20;

bool isText(const Event& ev) { return ev.Kind == "token" || ev.Kind == "reasoning_token"; }

// The events that arrived within a frame's time after first, as the frames
// of one write, with runs of streamed text of one kind joined into one
// event: a fast answer comes in thousands of pieces a second, and a page
// handed each as an event of its own spends its time on the events rather
// than the text. The wait also keeps a stream that waits on the queue for
// each event from being woken by every event the terminal sends.
std::string coalescedFrames(EventQueue& queue, const Event& first, const base::Context& streams) {
  std::vector<Event> evs{first};
  if (!streams.WaitFor(kCoalesce)) {
    for (size_t taken = first.Text.size(); taken < kMaxTakenText;) {
      auto more = queue.TryRecv();
      if (!more) break;
      const Event& next = **more;
      taken += next.Text.size() + 1;
      Event& last = evs.back();
      if (isText(next) && next.Kind == last.Kind && last.Text.size() < kMaxJoinedText) {
        last.Text += next.Text;
      } else {
        evs.push_back(next);
      }
    }
  }
  std::string frames;
  for (const Event& ev : evs) frames += sseFrame("delta", EventJSON(ev));
  return frames;
}

}  // namespace

void Routes::handleEvents(const Request&, Response& res) {
  auto open = l_.BeginStream();
  if (!open) return AnswerText(res, 503, "too many streams");
  res.set_header("Cache-Control", "no-cache");
  auto sub = std::make_shared<Subscription>(panel_.hub->Subscribe());
  auto sent_snapshot = std::make_shared<bool>(false);
  // Ends when the client leaves or the panel closes.
  base::Context streams = *open;
  res.set_chunked_content_provider("text/event-stream", [sub, sent_snapshot, streams](size_t, httplib::DataSink& sink) {
    if (!*sent_snapshot) {
      *sent_snapshot = true;
      std::string frame = sseFrame("snapshot", SnapshotJSON(sub->Snapshot));
      sub->Snapshot = {};
      return sink.write(frame.data(), frame.size());
    }
    auto ev = sub->Queue().Recv(streams);
    if (!ev) {
      // The hub dropped this reader: end the stream so the browser reconnects.
      if (!streams.Done()) sink.done();
      return !streams.Done();
    }
    std::string frames = coalescedFrames(sub->Queue(), **ev, streams);
    return sink.write(frames.data(), frames.size());
  });
}

void Routes::handleState(const Request&, Response& res) { AnswerJSON(res, SnapshotJSON(panel_.hub->SnapshotCopy())); }

void Routes::handleFiles(const Request& req, Response& res) {
  if (!panel_.callbacks.OnListFiles) return Unwired(res, req.path);
  base::JsonWriter w;
  w.BeginArray();
  for (const auto& f : panel_.callbacks.OnListFiles()) w.String(f);
  w.EndArray();
  AnswerJSON(res, w.Take());
}

void Routes::handleInput(const Request& req, Response& res) {
  auto obj = DecodeObject(req.body);
  auto text = obj ? TextField(*obj, "text") : std::nullopt;
  if (!text) return BadRequest(res);
  answerTaken(req, res, text->empty() ? Taken::kYes : callIf(panel_.callbacks.OnInput, *text));
}

void Routes::handleReview(const Request& req, Response& res) {
  auto obj = DecodeObject(req.body);
  auto approve = obj ? BoolField(*obj, "approve") : std::nullopt;
  if (!approve) return BadRequest(res);
  answerTaken(req, res, callIf(panel_.callbacks.OnReview, *approve));
}

void Routes::handleAskAnswer(const Request& req, Response& res) {
  auto obj = DecodeObject(req.body);
  auto answer = obj ? TextField(*obj, "answer") : std::nullopt;
  if (!answer) return BadRequest(res);
  // An empty answer cancels the question set.
  answerTaken(req, res, callIf(panel_.callbacks.OnAskAnswer, *answer));
}

void Routes::handleInterrupt(const Request& req, Response& res) {
  answerTaken(req, res, callIf(panel_.callbacks.OnInterrupt));
}

void Routes::handleSessionRename(const Request& req, Response& res) {
  auto obj = DecodeObject(req.body);
  if (!obj) return BadRequest(res);
  auto id = TextField(*obj, "id");
  auto title = TextField(*obj, "title");
  if (!id || !title) return BadRequest(res);
  answerTaken(req, res, id->empty() ? Taken::kYes : callIf(panel_.callbacks.OnRenameSession, *id, *title));
}

void Routes::handleCompact(const Request& req, Response& res) {
  answerTaken(req, res, callIf(panel_.callbacks.OnCompact));
}

}  // namespace mivra::web

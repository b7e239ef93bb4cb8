// Routes that reach components beside the panel: MCP entries and skills.
// They go through Server::services; an unset slot answers the empty or error
// form of its route.

#include <httplib.h>

#include <chrono>

#include "base/json_writer.h"
#include "base/text.h"
#include "skill/skill.h"
#include "web/answers.h"
#include "web/routes.h"

namespace mivra::web {

namespace {

using httplib::Request;
using httplib::Response;

// Both limits travel in the context given to the service. The handler itself waits until the
// service call returns, so a limit takes effect only as far as the service heeds its context.
constexpr auto kSearchLimit = std::chrono::seconds(20);
constexpr auto kInstallLimit = std::chrono::seconds(60);

std::string trimmed(const std::string& s) { return std::string(base::TrimSpace(s)); }

// Success and failure leave by the same AnswerJSON call, so the page has to read "ok" to tell them
// apart. A blank source, for one, gives {"ok":false,"error":"src 为空"}.
void answerInstall(Response& res, const base::Result<std::string>& name) {
  base::JsonWriter w;
  w.BeginObject();
  if (name) {
    w.Key("ok").Bool(true).Key("name").String(*name);
  } else {
    w.Key("ok").Bool(false).Key("error").String(name.error().Message());
  }
  AnswerJSON(res, w.EndObject().Take());
}

// Has the result type of a real install, so an unset slot takes the same path through
// answerInstall as an install that failed.
base::Result<std::string> unavailable(const char* what) { return base::Error(std::string(what) + " unavailable"); }

}  // namespace

void Routes::handleMcpList(const Request&, Response& res) {
  base::JsonWriter w;
  w.BeginArray();
  // Calling an empty std::function throws, so the slot is tested first; when unset, the answer is
  // "[]".
  if (panel_.services.ListMcpServers) {
    for (const auto& m : panel_.services.ListMcpServers()) {
      w.BeginObject().Key("name").String(m.Name).Key("transport").String(m.Transport);
      w.Key("detail").String(m.Detail).EndObject();
    }
  }
  AnswerJSON(res, w.EndArray().Take());
}

void Routes::handleMcpAdd(const Request& req, Response& res) {
  auto obj = DecodeObject(req.body);
  if (!obj) return BadRequest(res);
  auto name = TextField(*obj, "name");
  auto command = TextField(*obj, "command");
  auto args = TextField(*obj, "args");
  auto url = TextField(*obj, "url");
  // An empty optional is refused here, while an empty text passes and is judged after trimming.
  if (!name || !command || !args || !url) return BadRequest(res);
  McpServerConfig cfg;
  cfg.Name = trimmed(*name);
  const std::string cmd = trimmed(*command);
  const std::string u = trimmed(*url);
  // Tested on the trimmed values, so blanks count as missing: name "db" with command "" and url "
  // " answers 400.
  if (cfg.Name.empty() || (cmd.empty() && u.empty())) {
    return AnswerText(res, 400, "需要 name 且 command 或 url 至少其一");
  }
  // A URL wins when both are given: the command and its arguments are then dropped, so an entry
  // carries one form or the other.
  if (!u.empty()) {
    cfg.URL = u;
  } else {
    cfg.Command = cmd;
    cfg.Args = base::Fields(*args);
  }
  // Comes after validation, so a malformed request gets its 400 even when the callback is unset.
  if (!panel_.callbacks.OnMcpAdd) return Unwired(res, req.path);
  // True means only that the session took the request, not that the entry is already in place.
  if (!panel_.callbacks.OnMcpAdd(cfg)) return AnswerText(res, 503, "busy");
  NoContent(res);
}

void Routes::handleSkillList(const Request&, Response& res) {
  // deleteSkill consults the same names, so the "builtin" flag marks exactly the skills it refuses
  // to delete.
  const auto builtin = skill::BuiltinNames();
  base::JsonWriter w;
  w.BeginArray();
  if (panel_.services.ListSkills) {
    for (const auto& s : panel_.services.ListSkills()) {
      w.BeginObject().Key("name").String(s.Name).Key("description").String(s.Description);
      w.Key("builtin").Bool(builtin.count(s.Name) > 0).EndObject();
    }
  }
  AnswerJSON(res, w.EndArray().Take());
}

void Routes::handleSkillSearch(const Request& req, Response& res) {
  auto obj = DecodeObject(req.body);
  // A body that does not decode and an unusable field both end as nullopt, and so in the same 400.
  auto query = obj ? TextField(*obj, "query") : std::nullopt;
  if (!query) return BadRequest(res);
  auto [ctx, cancel] = base::WithTimeout(l_.streams(), kSearchLimit);
  auto hits = panel_.services.SearchSkills ? panel_.services.SearchSkills(ctx, trimmed(*query))
                                       : base::Result<std::vector<SkillSearchItem>>(base::Error("skill search unavailable"));
  cancel();
  base::JsonWriter w;
  w.BeginObject();
  // "results" is written on failure too, so the page can always walk it: {"error":"skill search
  // unavailable","results":[]}.
  if (!hits) w.Key("error").String(hits.error().Message());
  w.Key("results").BeginArray();
  if (hits) {
    for (const auto& h : *hits) {
      w.BeginObject().Key("name").String(h.Name).Key("description").String(h.Description);
      w.Key("author").String(h.Author).Key("stars").Int(h.Stars).Key("downloads").Int(h.Downloads);
      w.Key("sourceId").String(h.SourceID).Key("remoteRef").String(h.RemoteRef).EndObject();
    }
  }
  AnswerJSON(res, w.EndArray().EndObject().Take());
}

void Routes::handleSkillInstall(const Request& req, Response& res) {
  auto obj = DecodeObject(req.body);
  auto src = obj ? TextField(*obj, "src") : std::nullopt;
  if (!src) return BadRequest(res);
  const std::string s = trimmed(*src);
  // A blank source is reported as a failed install in JSON, unlike an unusable field, which is a
  // bad request.
  if (s.empty()) return answerInstall(res, base::Error("src 为空"));
  // This slot takes no context, so kInstallLimit does not apply here.
  answerInstall(res, panel_.services.InstallSkill ? panel_.services.InstallSkill(s) : unavailable("skill install"));
}

void Routes::handleSkillInstallSource(const Request& req, Response& res) {
  auto obj = DecodeObject(req.body);
  if (!obj) return BadRequest(res);
  auto source = TextField(*obj, "sourceId");
  auto ref = TextField(*obj, "remoteRef");
  if (!source || !ref) return BadRequest(res);
  std::string source_id = trimmed(*source);
  // Only the source has a default; the reference goes to the service as trimmed.
  if (source_id.empty()) source_id = "clawhub";
  // Tested before the context is made, so no timeout is started for nothing.
  if (!panel_.services.InstallSkillFromSource) return answerInstall(res, unavailable("skill install"));
  auto [ctx, cancel] = base::WithTimeout(l_.streams(), kInstallLimit);
  auto name = panel_.services.InstallSkillFromSource(ctx, source_id, trimmed(*ref));
  cancel();
  answerInstall(res, name);
}

// Returns nothing: a built-in name, an unset slot and a failed deletion look alike to the caller.
void Routes::deleteSkill(const std::string& name) {
  // Built-in skills cannot be deleted; the page reads the list again either way.
  if (skill::BuiltinNames().count(name) > 0 || !panel_.services.DeleteSkill) return;
  (void)panel_.services.DeleteSkill(name);
}

}  // namespace mivra::web

/*
 * Builds the two tables of functions through which the web panel reaches the rest of the program.
 * The service table answers a request directly by calling the MCP and skill components and
 * reshaping their results into the panel's own item types. The callback table turns panel actions
 * into messages for the event loop, so that session state is changed by the loop and not by the
 * thread that received the request. Listing workspace files is the exception among the callbacks:
 * it computes its answer on the calling thread.
 */
#include "tui/panel_services.h"

#include "base/paths.h"
#include "base/text.h"
#include "mcp/server_config.h"
#include "skill/install.h"
#include "skill/registry.h"
#include "term/program.h"
#include "tui/mentions.h"
#include "tui/session_msgs.h"

namespace mivra::tui {

namespace {

std::vector<web::McpItem> listMcpServers() {
  std::vector<web::McpItem> out;
  auto list = mcp::LoadConfig();
  // A configuration that can't be loaded gives an empty list, because the return type has no room
  // for an error.
  if (!list.ok()) return out;
  for (const mcp::ServerConfig& s : *list) {
    // A URL decides the transport: an entry with both a URL and a command is listed as http and
    // its command is not shown.
    if (!s.URL.empty()) {
      out.push_back({s.Name, "http", s.URL});
      continue;
    }
    // Joined with single spaces and no quoting, so the text is for display and can't be split back
    // into arguments reliably. Command "run" with arguments "-p" and "a b" gives "run -p a b".
    // With an empty command the trim removes the leading space.
    std::string line = s.Command;
    for (const std::string& a : s.Args) line += " " + a;
    out.push_back({s.Name, "stdio", std::string(base::TrimSpace(line))});
  }
  return out;
}

std::vector<web::SkillInfo> listSkills() {
  std::vector<web::SkillInfo> out;
  auto list = skill::InstalledList();
  if (!list.ok()) return out;
  for (const skill::Metadata& m : *list) out.push_back({m.Name, m.Description});
  return out;
}

base::Result<std::vector<web::SkillSearchItem>> searchSkills(const base::Context& ctx, const std::string& query) {
  auto hits = skill::SearchSkills(ctx, query, "", skill::ConfiguredRegistry());
  // Unlike the two listings, a search passes its error on, so the caller can tell a failed search
  // from one without hits.
  if (!hits.ok()) return hits.error();
  std::vector<web::SkillSearchItem> out;
  for (const skill::RemoteSkillInfo& h : *hits) {
    // The values are matched to the item's fields by position; a reordered field in the item type
    // would silently swap texts.
    out.push_back({h.Name, h.Description, h.Author, h.Stars, h.Downloads, h.SourceID, h.RemoteRef});
  }
  return out;
}

}  // namespace

web::Services panelServices() {
  web::Services s;
  s.ListMcpServers = listMcpServers;
  s.ListSkills = listSkills;
  s.SearchSkills = searchSkills;
  s.InstallSkill = [](const std::string& src) { return skill::Install(src); };
  s.InstallSkillFromSource = [](const base::Context& ctx, const std::string& id, const std::string& ref) {
    return skill::InstallFromSource(ctx, id, ref, skill::ConfiguredRegistry());
  };
  // The page sends the name it lists, which is the front-matter name.
  s.DeleteSkill = [](const std::string& name) { return skill::Delete(skill::InstalledFolder(name)); };
  return s;
}

// A panel action is put into the loop's queue without waiting: a connection
// thread blocked on a full queue could stall a loop that waits for it.
web::Callbacks panelCallbacks(term::Program& prog) {
  web::Callbacks cb;
  // TrySend's result is returned to the panel, which is how the caller learns whether the message
  // was taken. The lambda holds a reference to prog, not a copy.
  cb.OnInput = [&prog](const std::string& t) { return prog.TrySend(webInputMsg{t}); };
  cb.OnReview = [&prog](bool a) { return prog.TrySend(webReviewMsg{a}); };
  cb.OnAskAnswer = [&prog](const std::string& a) { return prog.TrySend(webAskAnswerMsg{a}); };
  cb.OnInterrupt = [&prog] { return prog.TrySend(webInterruptMsg{}); };
  cb.OnListFiles = [] {
    // Resolved at each call, so the list follows the process's current directory. A failed or
    // empty path gives an empty list.
    auto cwd = base::paths::Abs(".");
    return cwd.ok() && !cwd->empty() ? listWorkspaceFiles(*cwd) : std::vector<std::string>();
  };
  cb.OnNewSession = [&prog] { return prog.TrySend(webNewSessionMsg{}); };
  cb.OnSwitchSession = [&prog](const std::string& id) { return prog.TrySend(webSwitchSessionMsg{id}); };
  cb.OnRenameSession = [&prog](const std::string& id, const std::string& t) {
    return prog.TrySend(webRenameSessionMsg{id, t});
  };
  cb.OnDeleteSession = [&prog](const std::string& id) { return prog.TrySend(webDeleteSessionMsg{id}); };
  cb.OnSetModel = [&prog](const std::string& r) { return prog.TrySend(webSetModelMsg{r}); };
  cb.OnSetMode = [&prog](const std::string& m) { return prog.TrySend(webSetModeMsg{m}); };
  cb.OnSetSandbox = [&prog](const std::string& m) { return prog.TrySend(webSetSandboxMsg{m}); };
  cb.OnSetWorkingMode = [&prog](const std::string& m) { return prog.TrySend(webSetWorkingModeMsg{m}); };
  cb.OnSetLang = [&prog](const std::string& l) { return prog.TrySend(webSetLangMsg{l}); };
  cb.OnCompact = [&prog] { return prog.TrySend(webCompactMsg{}); };
  cb.OnMcpAdd = [&prog](const web::McpServerConfig& c) { return prog.TrySend(webMcpAddMsg{c}); };
  cb.OnMcpDelete = [&prog](const std::string& n) { return prog.TrySend(webMcpDeleteMsg{n}); };
  return cb;
}

}  // namespace mivra::tui

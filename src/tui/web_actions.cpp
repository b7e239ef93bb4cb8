// The panel's setters and commands beyond input, answers and interrupts:
// each applies exactly what the terminal's road for the same action applies.

#include "agent/working_mode.h"
#include "mcp/manager.h"
#include "mcp/server_config.h"
#include "session/session.h"
#include "tui/commands.h"
#include "tui/commands_events.h"
#include "tui/compaction_control.h"
#include "tui/dialogs/conversations.h"
#include "tui/session_text.h"
#include "tui/texts.h"
#include "tui/web_actions.h"

namespace mivra::tui {

namespace {

// Every load raises the generation so that no summary made for the
// conversation left behind is applied to the one loaded.
void reloadConversation(model& m) {
  ++m.compactGen;
  if (m.loadCurrentConversation) m.loadCurrentConversation(m);
  else m.broadcastSessions();
}

term::Cmd runCommand(model& m, const std::string& name) {
  auto it = m.commandHandlers.find(name);
  if (it == m.commandHandlers.end() || !it->second) {
    m.appendChat("System", "命令尚未可用: " + name);
    return {};
  }
  return it->second(m, name);
}

void switchSession(model& m, const std::string& id) {
  if (m.streaming || !m.session) return;
  // Saves still pending belong to the conversation being left.
  (void)switchToConversation(m, id);
}

void deleteSession(model& m, const std::string& id) {
  if (m.streaming) {
    broadcastText(m, "notice", T("session.streaming"));
    return;
  }
  if (!m.session) return;
  const bool current = m.session->CurrentConversation() == id;
  if (current) flushHistorySaves(m);
  if (!m.session->DeleteConversation(id).ok()) {
    broadcastText(m, "notice", T("session.delete.cant_default"));
    return;
  }
  if (current) reloadConversation(m);
  else m.broadcastSessions();
}

void addMcp(model& m, const web::McpServerConfig& in) {
  mcp::ServerConfig cfg;
  cfg.Name = in.Name;
  cfg.Command = in.Command;
  cfg.Args = in.Args;
  cfg.URL = in.URL;
  if (auto st = mcp::AddServer(cfg); !st.ok()) {
    m.appendChat("System", "添加 MCP 失败:" + st.error().Message());
    return;
  }
  m.appendChat("System", fillText("已添加 MCP server「%s」,正在连接…", {cfg.Name}));
  if (m.mcpManager) m.mcpManager->ConnectInBackground(cfg);
}

void deleteMcp(model& m, const std::string& name) {
  // The name arrives from a browser: only a name a server could have is looked up.
  if (auto st = mcp::ValidateServerName(name); !st.ok()) {
    m.appendChat("System", "删除 MCP 失败:" + st.error().Message());
    return;
  }
  if (auto res = mcp::DeleteServer(name); !res.ok()) {
    m.appendChat("System", "删除 MCP 失败:" + res.error().Message());
    return;
  }
  m.appendChat("System", fillText("已删除 MCP server「%s」。", {name}));
  // Stopping the server waits for its process: not on the loop thread.
  if (m.mcpManager) m.mcpManager->DisconnectInBackground(name);
}

}  // namespace

std::optional<term::Cmd> webActionOf(model& m, const term::Msg& msg) {
  if (std::any_cast<webNewSessionMsg>(&msg)) {
    term::Cmd c = runCommand(m, "/new");
    m.refreshViewport();
    return c;
  }
  if (const auto* s = std::any_cast<webSwitchSessionMsg>(&msg)) return switchSession(m, s->id), term::Cmd();
  if (const auto* r = std::any_cast<webRenameSessionMsg>(&msg)) {
    if (m.session) {
      (void)m.session->RenameConversation(r->id, r->title);
      m.broadcastSessions();
    }
    return term::Cmd();
  }
  if (const auto* d = std::any_cast<webDeleteSessionMsg>(&msg)) return deleteSession(m, d->id), term::Cmd();
  if (const auto* s = std::any_cast<webSetModelMsg>(&msg)) return applyModelPin(m, s->role), term::Cmd();
  if (const auto* s = std::any_cast<webSetModeMsg>(&msg)) return applyMode(m, s->mode), term::Cmd();
  if (const auto* s = std::any_cast<webSetSandboxMsg>(&msg)) return applySandboxMode(m, s->mode);
  if (const auto* s = std::any_cast<webSetWorkingModeMsg>(&msg)) {
    applyWorkingMode(m, agent::NormalizeWorkingMode(s->mode));
    return term::Cmd();
  }
  if (const auto* s = std::any_cast<webSetLangMsg>(&msg)) {
    if (s->lang == "en" || s->lang == "zh") applyLang(m, s->lang);
    return term::Cmd();
  }
  if (std::any_cast<webCompactMsg>(&msg)) return startManualCompaction(m).value_or(term::Cmd());
  if (const auto* a = std::any_cast<webMcpAddMsg>(&msg)) return addMcp(m, a->cfg), term::Cmd();
  if (const auto* d = std::any_cast<webMcpDeleteMsg>(&msg)) return deleteMcp(m, d->name), term::Cmd();
  return std::nullopt;
}

}  // namespace mivra::tui

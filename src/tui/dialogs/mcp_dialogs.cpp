/*
 * Reports the configured MCP servers and lets the user add or delete one through two dialogs. The
 * configuration read by LoadConfig decides which servers exist; the manager, which may be null,
 * supplies only their live state. Adding and deleting change the configuration first and, only if
 * that succeeds, ask the manager to connect or disconnect in the background. Opening a dialog
 * takes the focus from the main input, and the close helpers give it back.
 */
#include "tui/dialogs/mcp_dialogs.h"

#include <map>

#include "base/text.h"
#include "mcp/manager.h"
#include "mcp/server_config.h"
#include "tui/dialogs/dialog_parts.h"
#include "tui/dialogs/remote_text.h"
#include "tui/overlay.h"
#include "tui/session_model.h"
#include "tui/session_text.h"
#include "tui/styles.h"

namespace mivra::tui {

namespace {

// A URL takes precedence over a command. The command and its arguments are joined before cleaning,
// so one pass covers them all.
std::string target(const mcp::ServerConfig& s) {
  if (!s.URL.empty()) return remoteLine(s.URL);
  std::string out = s.Command;
  for (const auto& a : s.Args) out += " " + a;
  return remoteLine(out);
}

// A server the manager has not reported, or one with neither a connection nor an error, reads as
// connecting. A connected one with 3 tools reads "✓ 已连接(3 个工具)", followed by its note if it has
// one.
std::string stateText(const std::map<std::string, mcp::ServerStatus>& states, const std::string& name) {
  auto it = states.find(name);
  if (it == states.end()) return "连接中…";
  if (it->second.Connected) {
    std::string out = fillText("✓ 已连接(%d 个工具)", {std::to_string(it->second.ToolCount)});
    return it->second.Note.empty() ? out : out + " ⚠ " + remoteLine(it->second.Note);
  }
  if (!it->second.Err.empty()) return "✗ " + remoteLine(it->second.Err);
  return "连接中…";
}

// The typed text stays in the field; openMcpAddModal empties it on the next opening.
void closeMcpAdd(model& m) {
  m.showMcpAdd = false;
  m.mcpAddErr.clear();
  m.mcpAddInput.Blur();
  m.input.Focus();
}

void closeMcpDelete(model& m) {
  m.showMcpDelete = false;
  m.input.Focus();
}

}  // namespace

term::TextInput newMcpAddInput() {
  term::TextInput in;
  in.placeholder = "名称 命令 [参数...]";
  in.char_limit = 512;
  in.width = 54;
  return in;
}

std::string mcpListMessage(const model& m) {
  auto list = mcp::LoadConfig();
  if (!list.ok()) return "读取 MCP 配置失败: " + list.error().Message();
  if (list.value().empty()) return "未配置任何 MCP server。用 `/mcp-add` 添加。";
  std::map<std::string, mcp::ServerStatus> states;
  // Without a manager the map stays empty, and every server is listed as connecting.
  if (m.mcpMgr) {
    for (auto& s : m.mcpMgr->Status()) states[s.Name] = s;
  }
  std::string out = fillText("MCP server(%d):\n\n", {std::to_string(list.value().size())});
  for (const auto& s : list.value()) {
    // The state is looked up by the raw name, the manager's key; only the displayed name is
    // cleaned.
    out += fillText("- %s  %s\n  %s\n", {remoteLine(s.Name), stateText(states, s.Name), target(s)});
  }
  return out;
}

void openMcpAddModal(model& m) {
  m.showMcpAdd = true;
  m.mcpAddErr.clear();
  m.mcpAddInput.SetValue("");
  m.mcpAddInput.Focus();
  m.input.Blur();
}

// The first word is the name and the second decides the kind: "fs npx -y pkg" gives Name "fs",
// Command "npx" and Args "-y", "pkg". After a URL no further words are used.
void submitMcpAdd(model& m) {
  const auto words = base::Fields(m.mcpAddInput.Value());
  // Both error paths return without closing, so the user can correct the text that is still in the
  // field.
  if (words.size() < 2) {
    m.mcpAddErr = "格式:名称 命令 [参数...] 或 名称 https://...(至少两段)";
    return;
  }
  mcp::ServerConfig cfg;
  cfg.Name = words[0];
  if (words[1].starts_with("http://") || words[1].starts_with("https://")) {
    cfg.URL = words[1];
  } else {
    cfg.Command = words[1];
    cfg.Args.assign(words.begin() + 2, words.end());
  }
  // Saving comes first, so a server that could not be stored is never connected.
  if (auto st = mcp::AddServer(cfg); !st.ok()) {
    m.mcpAddErr = "保存失败: " + st.error().Message();
    return;
  }
  if (m.mcpMgr) m.mcpMgr->ConnectInBackground(cfg);
  closeMcpAdd(m);
  m.appendChat("System", fillText("已添加 MCP server「%s」,后台连接中。用 /mcp-list 查看状态。", {cfg.Name}));
}

void openMcpDeleteModal(model& m) {
  auto list = mcp::LoadConfig();
  if (!list.ok()) {
    m.appendChat("System", "读取 MCP 配置失败: " + list.error().Message());
    return;
  }
  if (list.value().empty()) {
    m.appendChat("System", "没有可删除的 MCP server。");
    return;
  }
  m.mcpDelNames.clear();
  // Names are kept raw because DeleteServer and the manager are given them back as identifiers;
  // removalRows cleans them for display.
  for (const auto& s : list.value()) m.mcpDelNames.push_back(s.Name);
  m.mcpDelIdx = 0;
  m.showMcpDelete = true;
  m.input.Blur();
}

void submitMcpDelete(model& m) {
  // The dialog closes after this block whether the deletion succeeded, failed or was skipped for
  // an index out of range.
  if (m.mcpDelIdx >= 0 && m.mcpDelIdx < static_cast<int64_t>(m.mcpDelNames.size())) {
    const std::string name = m.mcpDelNames[static_cast<size_t>(m.mcpDelIdx)];
    auto deleted = mcp::DeleteServer(name);
    // After a failed deletion the manager is left alone, so the server that is still configured is
    // not disconnected.
    if (!deleted.ok()) {
      m.appendChat("System", "删除失败: " + deleted.error().Message());
    } else {
      // Disconnecting stops the server's child; the manager does it off this thread.
      if (m.mcpMgr) m.mcpMgr->DisconnectInBackground(name);
      m.appendChat("System", fillText("已删除 MCP server「%s」。", {remoteLine(name)}));
    }
  }
  closeMcpDelete(m);
}

term::Cmd mcpAddKey(model& m, const term::KeyMsg& k) {
  if (k.name == "enter") {
    submitMcpAdd(m);
  } else if (k.name == "esc" || k.name == "ctrl+c") {
    closeMcpAdd(m);
  } else {
    // All other keys go to the field, so "j" and "k" are typed here, whereas the delete list moves
    // its cursor with them.
    m.mcpAddInput.Update(k);
  }
  return {};
}

term::Cmd mcpDeleteKey(model& m, const term::KeyMsg& k) {
  if (stepListCursor(m.mcpDelIdx, m.mcpDelNames.size(), k.name)) return {};
  if (k.name == "enter") {
    submitMcpDelete(m);
  } else if (k.name == "esc" || k.name == "ctrl+c") {
    closeMcpDelete(m);
  }
  return {};
}

std::string mcpAddModalBlock(const model& m) {
  const ColorRoles& c = colors();
  std::string out = dialogText("添加 MCP Server", c.colorAccent, true) + "\n\n";
  for (const char* line : {"本地(stdio):名称 命令 [参数...]", "  例:fs npx -y @modelcontextprotocol/server-filesystem /path",
                           "远程(http):名称 URL", "  例:remote https://mcp.example.com/mcp"}) {
    out += dialogText(line, colorDim) + "\n";
  }
  out += "\n" + dialogText("配置:", c.colorMuted) + "\n  " + m.mcpAddInput.View();
  // The error stays visible while the user edits; it is cleared when the dialog closes or opens
  // again.
  if (!m.mcpAddErr.empty()) out += "\n\n" + dialogText("✗ " + m.mcpAddErr, 9);
  out += "\n\n" + dialogText("Enter 保存并连接 · Esc 取消", c.colorMuted);
  return wrapModal(out, 64, static_cast<int>(m.width));
}

std::string mcpDeleteModalBlock(const model& m) {
  const ColorRoles& c = colors();
  std::string out = dialogText("删除 MCP Server", c.colorAccent, true) + "\n\n";
  out += removalRows(m.mcpDelNames, m.mcpDelIdx);
  out += "\n" + dialogText("↑/↓ 选择 · Enter 删除 · Esc 取消", c.colorMuted);
  return wrapModal(out, 50, static_cast<int>(m.width));
}

}  // namespace mivra::tui

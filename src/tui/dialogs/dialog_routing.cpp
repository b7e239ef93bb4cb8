// The dialogs' place in the loop: their commands, the order in which they
// take keys, where a paste goes, which of them hold the mouse, the order in
// which they are drawn, and the results of their background work.

#include "base/text.h"
#include "tui/dialogs/conversations.h"
#include "tui/dialogs/dialog_access.h"
#include "tui/dialogs/dialogs.h"
#include "tui/dialogs/mcp_dialogs.h"
#include "tui/dialogs/reasoning_dialog.h"
#include "tui/dialogs/setup_dialog.h"
#include "tui/dialogs/skill_dialogs.h"
#include "tui/dialogs/web_config_dialog.h"
#include "tui/session_model.h"
#include "tui/texts.h"

namespace mivra::tui {

namespace {

using Handler = model::CommandHandler;

// A command that only opens or toggles something.
Handler plain(void (*fn)(model&)) {
  return [fn](model& m, const std::string&) {
    fn(m);
    return term::Cmd();
  };
}

void openSessionDelete(model& m) {
  if (m.streaming) {
    m.appendChat("System", T("session.streaming"));
    return;
  }
  openSessionListModal(m);
  if (m.showSessionList) m.sessionListDelete = true;
}

void configureInputs(model& m) {
  m.setupInput = newSetupKeyInput();
  if (m.showSetup) m.setupInput.Focus();
  m.mcpAddInput = newMcpAddInput();
  m.skillAddInput = newSkillAddInput();
  m.webConfigInput = newWebConfigInput();
}

}  // namespace

void registerDialogCommands(model& m) {
  configureInputs(m);
  m.loadCurrentConversation = [](model& s) { tui::loadCurrentConversation(s); };
  auto& h = m.commandHandlers;
  h["/config"] = plain(openSetupModal);
  h["/provider"] = [](model& s, const std::string& line) {
    return handleProviderCommand(s, base::ToLower(base::TrimSpace(line)));
  };
  h["/mcp-list"] = plain([](model& s) { s.appendChat("System", mcpListMessage(s)); });
  h["/mcp-add"] = plain(openMcpAddModal);
  h["/mcp-delete"] = plain(openMcpDeleteModal);
  h["/new"] = plain(startNewConversation);
  h["/sessions"] = plain(openSessionListModal);
  h["/session-delete"] = plain(openSessionDelete);
  h["/status"] = plain([](model& s) { s.toggleStatusPanel(); });
  h["/thinking"] = plain(toggleThinking);
  h["/reasoning"] = plain(openReasoningModal);
  h["/skill-add"] = plain(openSkillAddModal);
  h["/skill-delete"] = plain(openSkillDeleteModal);
  h["/web-config"] = plain(openWebConfigModal);
  // Until the command layer installs its dispatcher, a registered command
  // runs by its first word; the dispatcher, once there, replaces this.
  if (!m.slashCommand) {
    m.slashCommand = [](model& s, const std::string& text) -> std::optional<term::Cmd> {
      const auto words = base::Fields(text);
      if (words.empty() || !words[0].starts_with("/")) return std::nullopt;
      auto it = s.commandHandlers.find(base::ToLower(words[0]));
      if (it == s.commandHandlers.end()) return std::nullopt;
      return it->second(s, text);
    };
  }
}

term::Cmd dialogKey(model& m, const term::KeyMsg& k, bool& handled) {
  handled = true;
  if (m.showSetup) return setupKey(m, k);
  // language, provider list and working mode: the choice dialogs come here
  if (m.showReasoningModal) return reasoningKey(m, k);
  // model and sandbox: the choice dialogs come here
  if (m.showMcpAdd) return mcpAddKey(m, k);
  if (m.showWebConfig) return webConfigKey(m, k);
  if (m.showMcpDelete) return mcpDeleteKey(m, k);
  if (m.showSkillAdd) return skillAddKey(m, k);
  if (m.showSkillDelete) return skillDeleteKey(m, k);
  if (m.showSessionList) return sessionListKey(m, k);
  handled = false;
  return {};
}

bool dialogPaste(model& m, const std::string& text) {
  if (m.showSetup) {
    if (m.setupStep == 1 && m.setupCustomFields) {
      if (m.setupFieldIdx >= 0 && m.setupFieldIdx < static_cast<int64_t>(m.setupCustomFields->size())) {
        (*m.setupCustomFields)[static_cast<size_t>(m.setupFieldIdx)].InsertText(text);
      }
    } else {
      m.setupInput.InsertText(text);
    }
    return true;
  }
  if (m.showMcpAdd) {
    m.mcpAddInput.InsertText(text);
    return true;
  }
  if (m.showWebConfig) {
    m.webConfigInput.InsertText(text);
    return true;
  }
  if (m.showSkillAdd && !m.skillAddSearching && !m.skillAddInstalling && m.skillAddResults.empty()) {
    m.skillAddInput.InsertText(text);
    return true;
  }
  return false;
}

bool dialogHoldsMouse(const model& m) {
  return m.showSetup || m.showReasoningModal || m.showSessionList || m.showProviderModal;
}

bool dialogOpen(const model& m) {
  return m.showSetup || m.showReasoningModal || m.showMcpAdd || m.showWebConfig || m.showMcpDelete ||
         m.showSkillAdd || m.showSkillDelete || m.showSessionList;
}

std::vector<std::string> dialogBlocks(const model& m) {
  std::vector<std::string> blocks;
  // language, working mode, model, sandbox and provider list come first
  if (m.showReasoningModal) blocks.push_back(reasoningModalBlock(m));
  if (m.showMcpAdd) blocks.push_back(mcpAddModalBlock(m));
  if (m.showWebConfig) blocks.push_back(webConfigModalBlock(m));
  if (m.showMcpDelete) blocks.push_back(mcpDeleteModalBlock(m));
  if (m.showSkillAdd) blocks.push_back(skillAddModalBlock(m));
  if (m.showSkillDelete) blocks.push_back(skillDeleteModalBlock(m));
  if (m.showSessionList) blocks.push_back(sessionListModalBlock(m));
  return blocks;
}

term::Cmd onDialogResult(model& m, const term::Msg& msg, bool& handled) {
  handled = true;
  if (const auto* s = std::any_cast<skillSearchDoneMsg>(&msg)) {
    applySkillSearchDone(m, *s);
    return {};
  }
  if (const auto* i = std::any_cast<skillInstallDoneMsg>(&msg)) {
    applySkillInstallDone(m, *i);
    return {};
  }
  if (auto cmd = onWebConfigResult(m, msg)) return *cmd;
  handled = false;
  return {};
}

}  // namespace mivra::tui

// The slash-command dispatcher: which handler a line reaches and with which
// form of the text; the handlers themselves live in the commands_* files and
// in the dialogs, all registered by name in the model's table.

#include "base/text.h"
#include "tui/commands.h"
#include "tui/compaction_control.h"
#include "tui/session_text.h"
#include "tui/texts.h"
#include "tui/lang.h"
#include "tui/web_actions.h"

namespace mivra::tui {

namespace {

// Normalised text is trimmed and lower-cased; AsEntered is only trimmed, for commands whose
// arguments must keep their case, such as a title or a description.
enum class Passed { Normalised, AsEntered };

// name is matched against the start of the line, and handler is the key looked up in the model's
// table.
struct PrefixCommand {
  std::string_view name;
  std::string_view handler;
  Passed passed;
};

// Tried in this order; "/workflow" also catches "/workflows".
constexpr PrefixCommand kPrefixCommands[] = {
    {"/model", "/model", Passed::Normalised},
    {"/sandbox", "/sandbox", Passed::AsEntered},
    {"/working-mode", "/working-mode", Passed::Normalised},
    {"/session-rename", "/session-rename", Passed::AsEntered},
    {"/session-delete", "/session-delete", Passed::Normalised},
    {"/ultracode", "/ultracode", Passed::AsEntered},
    {"/workflow", "/workflow", Passed::AsEntered},
    {"/provider", "/provider", Passed::Normalised},
    {"/lang", "/lang", Passed::Normalised},
};

// These match only when the whole normalised line equals the name, so a trailing argument keeps a
// line from matching here.
constexpr std::string_view kExactCommands[] = {
    "/new",     "/auto",    "/plan",      "/review",     "/exit",       "/help",      "/undo",    "/lang",
    "/mode",    "/skills",  "/status",    "/config",     "/compact",    "/mcp-add",   "/mcp-list", "/sessions",
    "/thinking", "/reasoning", "/skill-add", "/mcp-delete", "/web-config", "/skill-delete",
};

// Handlers are looked up at each call, so other layers can register theirs later. A missing entry
// and an empty function both lead to the notice in the transcript.
term::Cmd runHandler(model& m, std::string_view name, const std::string& text) {
  auto it = m.commandHandlers.find(std::string(name));
  if (it == m.commandHandlers.end() || !it->second) {
    m.appendChat("System", "命令尚未可用: " + std::string(name));
    return {};
  }
  return it->second(m, text);
}

void addAssistant(model& m, const std::string& text) { m.appendChat("assistant", text); }

void registerExactHandlers(model& m) {
  auto& h = m.commandHandlers;
  for (const char* mode : {"auto", "plan", "review"}) {
    // mode points to a string literal, which lives as long as the program, so keeping the pointer
    // in the stored handler is fine.
    h[std::string("/") + mode] = [mode](model& s, const std::string&) {
      applyMode(s, mode);
      return term::Cmd();
    };
  }
  h["/exit"] = [](model&, const std::string&) { return term::Quit(); };
  h["/help"] = [](model& s, const std::string&) {
    addAssistant(s, T("help.body"));
    return term::Cmd();
  };
  h["/undo"] = [](model& s, const std::string&) {
    undoLastTurn(s);
    return term::Cmd();
  };
  h["/lang"] = [](model& s, const std::string& text) {
    // "/lang en" and "/lang zh" switch at once; anything else opens the dialog.
    const std::vector<std::string> words = base::Fields(text);
    // The dispatcher passes this command in lower case, so "/lang EN" also matches here.
    if (words.size() >= 2 && (words[1] == "en" || words[1] == "zh")) {
      applyLang(s, words[1]);
      return term::Cmd();
    }
    // The cursor starts on the current language; 0 and 1 follow the order of the dialog's options,
    // zh then en.
    s.langModalIdx = CurrentLang() == "en" ? 1 : 0;
    s.showLangModal = true;
    return term::Cmd();
  };
  h["/mode"] = [](model& s, const std::string&) {
    addAssistant(s, fillText(T("mode.show"), {agent::AgentModeName(s.mode)}));
    return term::Cmd();
  };
  h["/skills"] = [](model& s, const std::string&) {
    addAssistant(s, skillsListMessage(s.skillLoader.get()));
    return term::Cmd();
  };
  // When no compaction command comes back, an empty one is returned in its place.
  h["/compact"] = [](model& s, const std::string&) { return startManualCompaction(s).value_or(term::Cmd()); };
}

// Covers the prefix commands handled in this layer; "/provider" and "/session-delete" are looked
// up in the same table but are not filled in here.
void registerPrefixHandlers(model& m) {
  auto& h = m.commandHandlers;
  h["/model"] = handleModelCommand;
  h["/sandbox"] = handleSandboxCommand;
  h["/working-mode"] = handleWorkingModeCommand;
  h["/session-rename"] = handleSessionRenameCommand;
  h["/ultracode"] = handleUltracodeCommand;
  h["/workflow"] = handleWorkflowCommand;
}

}  // namespace

// Prefixes are tried before exact names. "/model pro" goes to the model handler, whereas "/mode"
// does not start with "/model" and falls through to the exact list.
term::Cmd handleSlashCommand(model& m, const std::string& text) {
  const std::string entered(base::TrimSpace(text));
  const std::string normalised = base::ToLower(entered);
  for (const auto& p : kPrefixCommands) {
    if (normalised.starts_with(p.name)) {
      // Matching uses the lower-cased line in both cases, so "/Session-Rename My Title" finds its
      // handler and still delivers the title with its capitals.
      return runHandler(m, p.handler, p.passed == Passed::AsEntered ? entered : normalised);
    }
  }
  for (std::string_view name : kExactCommands) {
    if (normalised == name) return runHandler(m, name, normalised);
  }
  // The reply quotes the line in its lower-cased form.
  addAssistant(m, fillText(T("mode.unknown_cmd"), {normalised}));
  return {};
}

void registerCommands(model& m) {
  registerExactHandlers(m);
  registerPrefixHandlers(m);
  // The input line's way into the dispatcher: nullopt tells the caller that the text is not a
  // command, while an empty command means it was handled and nothing is left to run.
  m.slashCommand = [](model& s, const std::string& text) -> std::optional<term::Cmd> {
    if (isExactSlashCommand(text)) return handleSlashCommand(s, text);
    const auto names = filterSlashCommands(text);
    // An unfinished name runs the first command it is a prefix of, in table order. Only the
    // completed name is passed on; the filter takes a single word without blanks, so no argument
    // gets lost.
    if (!names.empty()) return handleSlashCommand(s, names.front());
    return std::nullopt;
  };
  registerCompactionControl(m);
  m.webAction = webActionOf;
}

}  // namespace mivra::tui

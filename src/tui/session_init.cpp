// The session's start value (the services, the preferences and the restored
// conversation) and its first batch of commands.

#include <filesystem>
#include <thread>

#include "agent/compact.h"
#include "agent/preferences.h"
#include "agent/working_mode.h"
#include "base/paths.h"
#include "base/text.h"
#include "session/session.h"
#include "skill/skill.h"
#include "term/cmd.h"
#include "tools/memory_session.h"
#include "tools/paste_cache.h"
#include "tools/registry.h"
#include "tools/sandbox.h"
#include "tools/skill_loader.h"
#include "tui/dialogs/conversations.h"
#include "tui/dialogs/dialogs.h"
#include "tui/commands.h"
#include "tui/compaction_control.h"
#include "tui/lang.h"
#include "tui/meta.h"
#include "tui/session_model.h"
#include "tui/session_text.h"
#include "tui/styles.h"
#include "tui/texts.h"
#include "tui/web_address.h"

namespace mivra::tui {

namespace {

// Builds the model's starting state from SessionStart and the saved preferences, then gives the
// loop its first commands. The constructor fills the services, models and session before
// restoreConversation, which reads them; the notices come after it, so they stand below the
// restored transcript. Init runs once construction is over and starts the blink timer and the
// optional probes. Later results come back to the loop as messages.
constexpr auto kBlink = std::chrono::milliseconds(600);

bool vscodeTerminal() {
  const char* p = std::getenv("TERM_PROGRAM");
  return p && std::string_view(p) == "vscode";
}

}  // namespace

term::CursorStyle inputCursorStyle() {
  return term::CursorStyle{term::CursorShape::kBar, true, colors().colorCursor};
}

term::TextArea newMainInput() {
  term::TextArea ta;
  ta.placeholder = T("misc.input_placeholder");
  ta.cursor_style = inputCursorStyle();
  ta.SetHeight(3);
  ta.Focus();
  return ta;
}

// Gives a single tick; the chain lives on because onBlinkTick asks for the next one with the same
// 600 ms.
term::Cmd cursorBlinkTick() { return term::After(kBlink, cursorBlinkTickMsg{}); }

model::model(SessionStart start, SessionServices services)
    : chatContent(std::make_shared<chatLog>(32768)), input(newMainInput()), svc_(std::move(services)) {
  // Besides the rows per wheel notch, 6 marks VS Code's terminal: onBlinkTick toggles the drawn
  // cursor only at that value, so a new number here must be matched there.
  wheelStep_ = vscodeTerminal() ? 6 : 3;
  spinner.interval = std::chrono::milliseconds(83);
  spinner.style = term::Style().Foreground(colors().colorSpinner);
  models = start.models;
  version = start.version;
  hub = std::move(start.hub);
  srv = std::move(start.srv);
  webURL = start.webURL;
  session = std::move(start.session);
  workspace = start.workspace;
  // Provisional: restoreConversation calls restoreModelPin with or without a session, and that
  // sets the role and the model again.
  activeModelRole = models.Flash.Model.empty() ? "pro" : "flash";
  activeModelID = models.Flash.Model.empty() ? models.Pro.Model : models.Flash.Model;
  // Stays in force only when there is no session; otherwise restoreConversation replaces it with
  // the stored mode.
  workingMode = std::string(agent::kModeVelmaris);
  const meta prefs = metaGet();
  hideStatusPanel = prefs.HideStatus;
  showThinking = prefs.ShowThinking;
  mousePassthrough = prefs.MousePassthrough;
  visionByModel = loadVisionCaps(models, prefs);
  restoreConversation();
  if (start.needsSetup) {
    showSetup = true;
    setupRequired = true;
    input.Blur();
  }
  // No window size is known yet, so these appendChat calls only fill the log: refreshViewport
  // returns early at width 0.
  appendChat("System", T("welcome"));
  // At most one of the three panel notices appears, and a failed token comes first even when an
  // address is set.
  if (start.webTokenFailed) {
    appendChat("System", CurrentLang() == "en" ? "Web dashboard not started: no access token could be made."
                                               : "Web 面板未启动:无法生成访问令牌。");
  } else if (!webURL.empty()) {
    appendChat("System", fillText(T("web.ready"), {webURL}));
    if (webURLExposed(webURL)) appendChat("System", T("web.ready.lan"));
  } else if (!start.webListenError.empty()) {
    appendChat("System", (CurrentLang() == "en" ? "Web dashboard not started: " : "Web 面板未启动:") +
                             start.webListenError);
  }
  if (start.conversationTaken) {
    appendChat("System", CurrentLang() == "en"
                             ? "Another mivra session has this workspace's current conversation open, so this "
                               "session started a new one; neither loses anything (see /sessions)."
                             : "此工作区的当前对话正由另一个 mivra 会话使用,本会话已开启新对话,两边的内容都不会丢失(/sessions 可切换)。");
  }
  if (!start.storeError.empty()) {
    appendChat("System", (CurrentLang() == "en" ? "This session's conversation cannot be saved: "
                                                : "本会话的对话无法保存:") + start.storeError);
  }
  agent::RefreshPreferences(workspace);
  mcpMgr = std::move(start.mcpMgr);
  registerDialogCommands(*this);
  registerCommands(*this);
}

// Covers only saves already handed over. After endSession, flushHistory must have returned first,
// because the detached drain thread still uses this object.
model::~model() { saver_.Flush(); }

// An empty pin takes the default first; whatever is then neither "flash" nor "pro" counts as
// "auto". So "pro" gives the Pro model, while "auto" gives Flash, or Pro when no Flash model is
// configured.
void model::restoreModelPin(const std::string& pin) {
  std::string p = pin.empty() ? modelPinDefault() : pin;
  if (p != "flash" && p != "pro") p = "auto";
  modelPin = p;
  if (p == "auto") {
    activeModelRole = models.Flash.Model.empty() ? "pro" : "flash";
  } else {
    activeModelRole = p;
  }
  activeModelID = activeModelRole == "flash" ? models.Flash.Model : models.Pro.Model;
}

void model::restoreConversation() {
  if (!session) {
    restoreModelPin("");
    return;
  }
  workingMode = agent::NormalizeWorkingMode(session->LoadWorkingMode());
  restoreModelPin(session->LoadModelPin());
  if (auto u = session->LoadUsage()) {
    agent::UsageInfo usage;
    usage.PromptTokens = u->prompt_tokens;
    usage.CompletionTokens = u->completion_tokens;
    usage.PromptCacheHitTokens = u->prompt_cache_hit_tokens;
    usage.PromptCacheMissTokens = u->prompt_cache_miss_tokens;
    lastUsage = usage;
  }
  // Loaded ahead of the history because dropStoredHead takes it, and because the journal fallback
  // asks for 10 turns instead of 20 when a summary exists.
  summary = session->LoadSummary();
  auto stored = session->LoadGob("history.gob");
  if (stored.ok() && !stored.value().empty()) {
    history = dropStoredHead(fromStored(stored.value()), summary);
    topic = lastTopicOf(history);
    rebuildChatFromHistory(*chatContent, history);
    if (base::TrimSpace(session->ConvTitle()).empty()) {
      for (const auto& m : history) {
        // Only the first user message is tried for a title: the break comes even when its display
        // text is empty, and the conversation then stays untitled.
        if (m.Role != "user") continue;
        std::string text = chatDisplayText(m);
        if (!text.empty()) (void)session->SetConvTitle(truncTitle(text, 40));
        break;
      }
    }
    return;
  }
  // Reached when history.gob is absent, unreadable or empty. Any conversation but the default one
  // then starts blank, without the mode note below.
  if (!session->OnDefaultConversation()) return;
  const auto entries = session->LoadRecentTurns(summary.empty() ? 20 : 10);
  for (const auto& e : entries) {
    agent::ChatMessage m;
    m.Role = e.Role;
    m.Content = e.Content;
    history.push_back(m);
    // The journal keeps replies as the model sent them, topic tags included.
    if (e.Role == "user") chatContent->Open("user", e.Content);
    else chatContent->Open("assistant", stripTopicTags(e.Content));
  }
  if (!entries.empty()) {
    // Counts journal entries, not exchanges: three questions with three replies show as 6.
    chatContent->Open("system", fillText(T("misc.history_suffix"), {std::to_string(entries.size())}));
  }
  std::string note = modeNotification(std::string(agent::AgentModeName(mode)), activeModelRole);
  agent::ChatMessage notice;
  notice.Role = "assistant";
  notice.Content = note;
  history.push_back(notice);
  chatContent->Open("assistant", note);
  (void)session->Append("assistant", note);
}

term::Cmd model::Init() {
  std::vector<term::Cmd> batch;
  batch.push_back(cursorBlinkTick());
  if (svc_.releaseCheck) batch.push_back(svc_.releaseCheck(version));
  // The reply arrives as BackgroundColorMsg; onBackground then applies the theme and redraws, so
  // the first frames may use the earlier colours.
  batch.push_back(term::QueryBackgroundColor());
  if (svc_.startupProbes) {
    for (auto& c : svc_.startupProbes(models)) batch.push_back(std::move(c));
  }
  broadcastControlState();
  broadcastSessionLoaded();
  // Here rather than in the constructor: the skill catalogue, part of the
  // prefix signature, is set after construction.
  if (detectRestartCompaction(*this)) batch.push_back(restartCompactionCmd(*this));
  return term::Batch(std::move(batch));
}

}  // namespace mivra::tui

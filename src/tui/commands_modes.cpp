// The permission-mode, language, model-pin and working-mode switches. Each
// is reached by its slash command, its choice dialog and the web panel, and
// every road ends in the same apply operation.

#include "agent/working_mode.h"
#include "base/text.h"
#include "session/session.h"
#include "tui/commands.h"
#include "tui/commands_events.h"
#include "tui/lang.h"
#include "tui/meta.h"
#include "tui/session_text.h"
#include "tui/texts.h"
#include "web/records.h"

namespace mivra::tui {

namespace {

// A message the model must see: into the history, the transcript and the journal.
void addToConversation(model& m, const std::string& role, const std::string& text) {
  // The history entry is what later requests are built from, so a message that only went through
  // appendChat would be seen by the user but not by the model. A failed journal write is ignored
  // and leaves the other two in place.
  agent::ChatMessage msg;
  msg.Role = role;
  msg.Content = text;
  m.history.push_back(std::move(msg));
  m.appendChat(role, text);
  if (m.session) (void)m.session->Append(role, text);
}

// Gives the first argument after the command: "/model pro now" yields "pro", and a bare "/model"
// yields an empty string.
std::string secondWord(const std::string& text) {
  const auto words = base::Fields(text);
  return words.size() > 1 ? words[1] : std::string();
}

}  // namespace

// An unknown name returns before anything is touched, so no message is added and no event is sent.
void applyMode(model& m, const std::string& mode) {
  agent::AgentMode next;
  if (mode == "auto") next = agent::AgentMode::Auto;
  else if (mode == "plan") next = agent::AgentMode::Plan;
  else if (mode == "review") next = agent::AgentMode::Review;
  else return;
  m.mode = next;
  addToConversation(m, "assistant", modeNotification(mode, m.activeModelRole));
  broadcastText(m, "mode", mode);
}

// SetLang has to come first, because the placeholder and the closing notice are both looked up
// through T and must come out in the new language. The notice goes through appendChat alone and so
// stays out of m.history.
void applyLang(model& m, const std::string& lang) {
  SetLang(lang);
  m.input.placeholder = T("misc.input_placeholder");
  m.refreshViewport();
  broadcastText(m, "lang", lang);
  m.appendChat("System", fillText(T("lang.switched"), {lang == "en" ? "English" : "中文"}));
}

std::string lockedModelMsg(const std::string& pin) { return fillText(T("model.locked"), {pin}); }

// Builds the exchange that a typed pin leaves behind, for "flash" a user message "/model flash"
// and the assistant's reply. applyModelPin adds it to the conversation, and applyCompaction puts
// it in front of the shortened history so that the pin stays visible to the model.
std::vector<agent::ChatMessage> modelLockPair(const std::string& pin) {
  agent::ChatMessage user;
  user.Role = "user";
  user.Content = "/model " + pin;
  agent::ChatMessage reply;
  reply.Role = "assistant";
  reply.Content = lockedModelMsg(pin);
  return {user, reply};
}

term::Cmd handleModelCommand(model& m, const std::string& text) {
  const std::string pin = secondWord(text);
  if (pin == "pro" || pin == "flash" || pin == "auto") {
    applyModelPin(m, pin);
    return {};
  }
  // Any other argument, including a differently cased one such as "PRO", opens the dialog on the
  // current pin: row 1 for flash, row 2 for pro, row 0 otherwise.
  m.modelModalIdx = m.modelPin == "flash" ? 1 : m.modelPin == "pro" ? 2 : 0;
  m.showModelModal = true;
  return {};
}

void applyModelPin(model& m, const std::string& pin) {
  if (pin == "auto") {
    m.modelPin = "auto";
    // Auto has no model of its own at this point, so the active role starts again from flash.
    m.activeModelRole = "flash";
    m.activeModelID = m.models.Flash.Model;
    addToConversation(m, "assistant", T("model.unlocked"));
  } else if (pin == "flash" || pin == "pro") {
    m.modelPin = pin;
    m.activeModelRole = pin;
    m.activeModelID = pin == "flash" ? m.models.Flash.Model : m.models.Pro.Model;
    for (const auto& msg : modelLockPair(pin)) addToConversation(m, msg.Role, msg.Content);
  } else {
    return;
  }
  if (m.session) m.session->SaveModelPin(pin);
  // The pin was saved for the session above; the preference shared by all sessions is written, and
  // its notice shown, only when it really changes.
  if (modelPinDefault() != pin) {
    metaUpdate([&pin](meta& prefs) { prefs.ModelPin = pin; });
    m.appendChat("System", fillText(T("model.pin.global"), {pin}));
  }
  broadcastText(m, "routing", pin);
}

term::Cmd handleWorkingModeCommand(model& m, const std::string& text) {
  const std::string word = base::ToLower(secondWord(text));
  // Tests the word count and not the word, so that only a bare command reaches the dialog below.
  // Aliases are matched in lower case and normalised before they are applied: "/working-mode SPEC"
  // is looked up as "spec".
  if (base::Fields(text).size() > 1) {
    static constexpr std::string_view kKnown[] = {"vm", "sp", "spec", "velmaris", "openspec", "superpowers"};
    for (std::string_view k : kKnown) {
      if (word == k) {
        applyWorkingMode(m, agent::NormalizeWorkingMode(word));
        return {};
      }
    }
    m.appendChat("assistant", fillText(T("workingmode.unknown"), {word}));
    return {};
  }
  static constexpr std::string_view kRows[] = {"velmaris", "openspec", "superpowers"};
  // Row 0 stays selected when the current mode is not among the rows.
  m.workingModeModalIdx = 0;
  for (size_t i = 0; i < std::size(kRows); ++i) {
    if (m.workingMode == kRows[i]) m.workingModeModalIdx = static_cast<int64_t>(i);
  }
  m.showWorkingModeModal = true;
  m.input.Blur();
  return {};
}

// The name is stored, saved and broadcast exactly as given, so callers must pass a normalised one.
void applyWorkingMode(model& m, const std::string& mode) {
  m.workingMode = mode;
  if (m.session) m.session->SaveWorkingMode(mode);
  m.appendChat("assistant", fillText(T("workingmode.switched"), {mode}));
  broadcastText(m, "working_mode", mode);
}

}  // namespace mivra::tui

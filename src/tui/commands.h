#pragma once
// Slash commands and the switches they share with the choice dialogs and the
// web panel. Everything here runs on the event-loop thread and changes the
// session's record in place.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "term/cmd.h"
#include "tui/session_model.h"

namespace mivra::skill {
class Loader;
}
namespace mivra::workflow {
class Loader;
}

namespace mivra::tui {

// --- the command table ---
struct SlashCommand {
  std::string_view name;
  std::string_view descKey;
};
// The 31 commands in their table order.
std::span<const SlashCommand> slashCommands();
// The first word of the trimmed, lower-cased line names a command.
bool isExactSlashCommand(std::string_view line);
// Names the line (a "/" word without blanks, case kept) is a prefix of, in table order.
std::vector<std::string> filterSlashCommands(std::string_view line);

// --- the dispatcher ---
term::Cmd handleSlashCommand(model& m, const std::string& text);
// Fills the model's slashCommand slot and registers this layer's handlers.
void registerCommands(model& m);

// --- mode, language, model pin, working mode ---
void applyMode(model& m, const std::string& mode);
void applyLang(model& m, const std::string& lang);
term::Cmd handleModelCommand(model& m, const std::string& text);
void applyModelPin(model& m, const std::string& pin);
std::string lockedModelMsg(const std::string& pin);
// The exchange telling the model which slot is locked: "/model <pin>" and its reply.
std::vector<agent::ChatMessage> modelLockPair(const std::string& pin);
term::Cmd handleWorkingModeCommand(model& m, const std::string& text);
void applyWorkingMode(model& m, const std::string& mode);

// --- sandbox ---
struct dockerPullTickMsg {};
struct dockerPullDoneMsg {
  base::Status err;
};
term::Cmd handleSandboxCommand(model& m, const std::string& text);
void openSandboxModal(model& m);
term::Cmd applySandboxMode(model& m, const std::string& mode);
// "🐳 pulling image <image> ··": one to three dots.
std::string dockerPullText(const std::string& image, int64_t dots);
// The pull's tick and result; nullopt for any other message.
std::optional<term::Cmd> onDockerPullMsg(model& m, const term::Msg& msg);
// Esc while a pull runs: cancels it. False when no pull runs.
bool cancelDockerPull(model& m);

// --- conversation, undo, skills, workflows, ultracode ---
void undoLastTurn(model& m);
term::Cmd handleSessionRenameCommand(model& m, const std::string& text);
std::string skillsListMessage(const skill::Loader* loader);
std::string workflowsListMessage(const workflow::Loader* loader);
std::optional<nlohmann::json> parseWorkflowArgs(const std::vector<std::string>& words);
term::Cmd handleWorkflowCommand(model& m, const std::string& text);
term::Cmd handleUltracodeCommand(model& m, const std::string& text);

}  // namespace mivra::tui

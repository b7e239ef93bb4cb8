// The ordered table of slash commands and the two tests that decide whether
// an entered line is one.

#include "base/text.h"
#include "tui/commands.h"

namespace mivra::tui {

namespace {

// Names carry the leading slash and must be lower case, because isExactSlashCommand lowers the
// input before comparing. The order here is also the order of the completion list.
constexpr SlashCommand kCommands[] = {
    {"/plan", "cmd.plan.desc"},
    {"/auto", "cmd.auto.desc"},
    {"/review", "cmd.review.desc"},
    {"/model", "cmd.model.desc"},
    {"/reasoning", "cmd.reasoning.desc"},
    {"/mode", "cmd.mode.desc"},
    {"/config", "cmd.config.desc"},
    {"/provider", "cmd.provider.desc"},
    {"/skills", "cmd.skills.desc"},
    {"/skill-add", "cmd.skill-add.desc"},
    {"/skill-delete", "cmd.skill-delete.desc"},
    {"/ultracode", "cmd.ultracode.desc"},
    {"/workflows", "cmd.workflows.desc"},
    {"/workflow", "cmd.workflow.desc"},
    {"/mcp-list", "cmd.mcp-list.desc"},
    {"/mcp-add", "cmd.mcp-add.desc"},
    {"/mcp-delete", "cmd.mcp-delete.desc"},
    {"/lang", "cmd.lang.desc"},
    {"/compact", "cmd.compact.desc"},
    {"/new", "cmd.new.desc"},
    {"/sessions", "cmd.sessions.desc"},
    {"/session-rename", "cmd.sessionrename.desc"},
    {"/session-delete", "cmd.sessiondelete.desc"},
    {"/status", "cmd.status.desc"},
    {"/thinking", "cmd.thinking.desc"},
    {"/web-config", "cmd.web-config.desc"},
    {"/sandbox", "cmd.sandbox.desc"},
    {"/working-mode", "cmd.workingmode.desc"},
    {"/undo", "cmd.undo.desc"},
    {"/help", "cmd.help.desc"},
    {"/exit", "cmd.exit.desc"},
};

}  // namespace

// The span refers to static storage and stays valid for the whole run.
std::span<const SlashCommand> slashCommands() { return kCommands; }

// Ignores case, surrounding space and arguments: " /Model pro" is a command by its first word,
// while "/models" is not.
bool isExactSlashCommand(std::string_view line) {
  const std::string lower = base::ToLower(base::TrimSpace(line));
  const size_t end = lower.find_first_of(" \t\r\n");
  // With no blank found, end is npos and substr takes the whole line. The view points into lower,
  // which must outlive it.
  const std::string_view first = std::string_view(lower).substr(0, end);
  for (const auto& c : kCommands) {
    if (c.name == first) return true;
  }
  return false;
}

// Unlike the exact test this one neither trims nor lowers. "/mo" gives "/model" and then "/mode",
// a lone "/" gives every command, and the first space or tab empties the list.
std::vector<std::string> filterSlashCommands(std::string_view line) {
  std::vector<std::string> out;
  if (!line.starts_with('/') || line.find_first_of(" \t") != std::string_view::npos) return out;
  for (const auto& c : kCommands) {
    if (c.name.starts_with(line)) out.emplace_back(c.name);
  }
  return out;
}

}  // namespace mivra::tui

#include "tui/palette.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "term/cut.h"
#include "term/style.h"
#include "term/width.h"
#include "tui/styles.h"
#include "tui/texts.h"

namespace mivra::tui {

namespace {

struct Entry {
  const char* name;
  const char* key;
};

constexpr std::array<Entry, 31> kTable = {{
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
}};

std::string lowerWord(std::string_view text) {
  std::string_view t = base::TrimSpace(text);
  const size_t end = t.find_first_of(" \t\n\r");
  std::string w(t.substr(0, end));
  std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return w;
}

bool isName(std::string_view word) {
  return std::any_of(kTable.begin(), kTable.end(), [&](const Entry& e) { return word == e.name; });
}

}  // namespace

std::vector<SlashCommand> slashCommands() {
  std::vector<SlashCommand> out;
  out.reserve(kTable.size());
  for (const Entry& e : kTable) out.push_back({e.name, T(e.key)});
  return out;
}

std::vector<SlashCommand> filterSlashCommands(std::string_view text) {
  if (text.empty() || text.front() != '/' || text.find_first_of(" \t") != std::string_view::npos) return {};
  std::vector<SlashCommand> out;
  for (const Entry& e : kTable) {
    if (std::string_view(e.name).substr(0, text.size()) == text) out.push_back({e.name, T(e.key)});
  }
  return out;
}

bool isExactSlashCommand(std::string_view text) { return isName(lowerWord(text)); }

bool slashCommandNeedsArg(std::string_view name) {
  return name == "/workflow" || name == "/ultracode" || name == "/session-rename";
}

std::optional<std::string> bareSlashNeedsArg(std::string_view text) {
  std::string_view t = base::TrimSpace(text);
  if (t.find_first_of(" \t\n\r") != std::string_view::npos) return std::nullopt;
  std::string w = lowerWord(t);
  if (!slashCommandNeedsArg(w)) return std::nullopt;
  return w;
}

std::string paletteRow(std::string_view name, int nameCells, std::string_view desc, bool selected, int width) {
  const std::string padded = term::PadRight(name, nameCells);
  const std::string tail = desc.empty() ? std::string() : "  " + std::string(desc);
  if (selected) {
    std::string row = term::PadRight(term::Cut("▸ " + padded + tail, width), width);
    return term::Style().Bold(true).Foreground(15).Background(238).Render(row);
  }
  const term::Style dim = term::Style().Foreground(colorDim);
  std::string row = dim.Render("  ") + theme().stylePaletteName().Render(padded);
  if (!tail.empty()) row += "  " + dim.Render(desc);
  return term::PadRight(term::Cut(row, width), width);
}

std::string renderCommandPalette(const std::vector<SlashCommand>& matches, int selected, int width) {
  if (matches.empty() || width < 1) return "";
  int nameCells = 0;
  for (const auto& m : matches) nameCells = std::max(nameCells, term::StringWidth(m.name));
  std::string out;
  for (size_t i = 0; i < matches.size(); ++i) {
    if (i > 0) out += '\n';
    out += paletteRow(matches[i].name, nameCells, matches[i].desc, static_cast<int>(i) == selected, width);
  }
  return out;
}

}  // namespace mivra::tui

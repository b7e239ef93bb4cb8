/*
 * Turns the typed text into matching slash commands with translated descriptions and draws them as
 * rows of equal width. The command table and the name filter come from the dispatcher, so this
 * code adds just the descriptions, the rule for commands that need an argument, and the look.
 * paletteRow draws a single row for this list and the file picker alike.
 */
#include "tui/palette.h"

#include <algorithm>

#include "base/text.h"
#include "term/cut.h"
#include "term/style.h"
#include "term/width.h"
#include "tui/commands.h"
#include "tui/styles.h"
#include "tui/texts.h"

namespace mivra::tui {

namespace {

std::string lowerWord(std::string_view text) {
  std::string_view t = base::TrimSpace(text);
  const size_t end = t.find_first_of(" \t\n\r");
  std::string w(t.substr(0, end));
  std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return w;
}

}  // namespace

std::vector<PaletteEntry> paletteMatches(std::string_view text) {
  std::vector<PaletteEntry> out;
  for (const std::string& name : filterSlashCommands(text)) {
    for (const SlashCommand& c : slashCommands()) {
      // The filter returns bare names, so each is looked up again for its description, translated
      // at the time of the call.
      if (c.name == name) out.push_back({name, T(c.descKey)});
    }
  }
  return out;
}

bool slashCommandNeedsArg(std::string_view name) {
  return name == "/workflow" || name == "/ultracode" || name == "/session-rename";
}

// " /Workflow " gives "/workflow"; "/workflow x" has a blank left after trimming and gives
// nothing.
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
    // Cut and padded as plain text, then styled in one piece, so the highlight spans the full
    // width without inner styles breaking it.
    std::string row = term::PadRight(term::Cut("▸ " + padded + tail, width), width);
    return term::Style().Bold(true).Foreground(15).Background(238).Render(row);
  }
  const term::Style dim = term::Style().Foreground(colorDim);
  // Two blanks stand in for the "▸ " marker, keeping names aligned whether selected or not.
  std::string row = dim.Render("  ") + theme().stylePaletteName().Render(padded);
  if (!tail.empty()) row += "  " + dim.Render(desc);
  return term::PadRight(term::Cut(row, width), width);
}

std::string renderCommandPalette(const std::vector<PaletteEntry>& matches, int selected, int width) {
  if (matches.empty() || width < 1) return "";
  int nameCells = 0;
  // The widest name sets the column, so all descriptions start in the same cell.
  for (const auto& m : matches) nameCells = std::max(nameCells, term::StringWidth(m.name));
  std::string out;
  for (size_t i = 0; i < matches.size(); ++i) {
    if (i > 0) out += '\n';
    out += paletteRow(matches[i].name, nameCells, matches[i].desc, static_cast<int>(i) == selected, width);
  }
  return out;
}

}  // namespace mivra::tui

#pragma once
// The slash-command palette: the commands that match the typed word (the
// table itself is the dispatcher's, commands.h), which need an argument, and
// how the list is drawn above the input. Pure; descriptions follow the
// current language.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivra::tui {

struct PaletteEntry {
  std::string name;  // with its leading "/"
  std::string desc;
};

// The palette's matches for the input text: the commands whose name begins
// with it byte for byte, in table order, with their descriptions; none
// unless the text is one word beginning with "/".
std::vector<PaletteEntry> paletteMatches(std::string_view text);

// The three commands that cannot run bare.
bool slashCommandNeedsArg(std::string_view name);

// The lower-cased word when the trimmed text is one such command alone.
std::optional<std::string> bareSlashNeedsArg(std::string_view text);

// One row per match, the selected one highlighted; rows fit width cells.
std::string renderCommandPalette(const std::vector<PaletteEntry>& matches, int selected, int width);

// A row of a palette: prefix, name column, and the optional description,
// drawn selected or plain and fitted to width cells. Shared with the file
// picker, which has the same look.
std::string paletteRow(std::string_view name, int nameCells, std::string_view desc, bool selected, int width);

// idx kept inside a list of n entries (0 for an empty one).
inline int clampIndex(int64_t idx, size_t n) {
  if (n == 0 || idx < 0) return 0;
  return idx >= static_cast<int64_t>(n) ? static_cast<int>(n) - 1 : static_cast<int>(idx);
}

}  // namespace mivra::tui

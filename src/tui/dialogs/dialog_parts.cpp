/*
 * Moves a list cursor by key and renders the rows of removal lists, both working on an index the
 * caller owns.
 */
#include "tui/dialogs/dialog_parts.h"

#include "tui/dialogs/remote_text.h"
#include "tui/styles.h"

namespace mivra::tui {

bool stepListCursor(int64_t& idx, size_t count, std::string_view key) {
  if (key == "up" || key == "k") {
    if (idx > 0) --idx;
    return true;
  }
  // The key counts as handled even at the last row. With count 0 the index stays where it is.
  if (key == "down" || key == "j") {
    if (idx + 1 < static_cast<int64_t>(count)) ++idx;
    return true;
  }
  return false;
}

std::string removalRows(const std::vector<std::string>& names, int64_t cursor) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // Cleaned before styling, so the style's own sequences survive.
    const std::string name = remoteLine(names[i]);
    out += static_cast<int64_t>(i) == cursor ? term::Style().Foreground(9).Background(236).Bold().Render("▸ " + name)
                                             : dialogText("  " + name, colors().colorText);
    out += "\n";
  }
  return out;
}

}  // namespace mivra::tui

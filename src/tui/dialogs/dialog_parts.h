#pragma once
// Small pieces the dialogs share: coloured text, a list cursor that stops at
// both ends, and the rows of a list whose chosen row is about to be removed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "term/style.h"

namespace mivra::tui {

inline std::string dialogText(std::string_view text, int fg, bool bold = false) {
  return term::Style().Foreground(fg).Bold(bold).Render(text);
}

// Moves idx for "up"/"k" and "down"/"j" within [0, count); true when the key
// was one of them.
bool stepListCursor(int64_t& idx, size_t count, std::string_view key);

// One row per name: the cursor row "▸ name" bold red on dark grey, others
// indented in the text colour; names are stripped of control sequences.
std::string removalRows(const std::vector<std::string>& names, int64_t cursor);

}  // namespace mivra::tui

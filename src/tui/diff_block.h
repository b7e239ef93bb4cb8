#pragma once
// Colouring of the diff blocks inside a drawn tools segment. Pure.

#include <string>
#include <string_view>

namespace mivra::tui {

// '+' or '-' for a preview line "[spaces][digits ]sign ...", else 0.
char diffSignByte(std::string_view line);

// The segment with its fence lines removed and the lines of fenced "diff"
// blocks coloured: added, removed, and the "... (N more lines)" notes.
std::string colorizeDiffBlock(std::string_view text);

}  // namespace mivra::tui

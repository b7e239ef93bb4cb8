#pragma once
// Joining and placing blocks of styled text. A block is text whose lines are
// joined by line feeds; widths are in cells.

#include <string>
#include <string_view>
#include <vector>

namespace mivra::term {

enum class Align { kStart, kCenter, kEnd };

// Blocks one below the other; every line is padded to the widest block's
// width (aligned by align).
std::string JoinVertical(const std::vector<std::string>& blocks, Align align = Align::kStart);

// Blocks side by side; each is padded to its own width and all to the
// tallest block's height (aligned by align).
std::string JoinHorizontal(const std::vector<std::string>& blocks, Align align = Align::kStart);

// Replaces width cells of line from column col by insert (not padded): the
// prefix is padded to col when the line is shorter; the suffix keeps its
// styles.
std::string SpliceCells(std::string_view line, std::string_view insert, int col, int width);

// Draws block over base with its top-left cell at (x, y). Rows outside base
// are skipped.
std::string PlaceOverlay(std::string_view base, std::string_view block, int x, int y);

std::vector<std::string> SplitLines(std::string_view s);
std::string JoinLines(const std::vector<std::string>& lines);

}  // namespace mivra::term

#pragma once
// Drawing blocks over a finished frame, and the common dialog frame. Widths
// are in cells, escape sequences not counted. Pure.

#include <string>
#include <string_view>

#include "term/cut.h"
#include "term/layout.h"

namespace mivra::tui {

// text cut to width cells with "…" as its last cell when wider; "" for a
// width of zero or less.
inline std::string truncWidth(std::string_view text, int width) { return term::Truncate(text, width, "…"); }

// Replaces width cells of line from column by insert (see term::SpliceCells).
inline std::string spliceLineCells(std::string_view line, std::string_view insert, int column, int width) {
  return term::SpliceCells(line, insert, column, width);
}

// block drawn centred over base, a frame of width x height cells; block rows
// outside base are skipped.
std::string overlayCentered(std::string_view base, std::string_view block, int width, int height);

// content in the rounded accent-coloured dialog frame with one row and two
// columns of padding, min(terminalWidth - 4, maxWidth) cells wide in all;
// the content is wrapped inside.
std::string wrapModal(std::string_view content, int maxWidth, int terminalWidth);

}  // namespace mivra::tui

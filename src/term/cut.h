#pragma once
// Cutting styled text by terminal cells. Every function here keeps escape
// sequences intact and carries the SGR state across the cut: a prefix that
// ends inside a style is closed with a reset, and a suffix starts by
// re-applying the styles in force at its first cell. Tabs are expanded
// (ExpandTabs) before anything is measured, so none comes out.

#include <string>
#include <string_view>
#include <vector>

namespace mivra::term {

// The first n cells of one line. A wide cluster that would straddle cell n is
// left out, so the result may be one cell narrower.
std::string Cut(std::string_view line, int n);

// The line from cell col to its end. When col falls inside a wide cluster the
// cluster's remaining cell becomes a space, so the result starts exactly at
// col.
std::string CutFrom(std::string_view line, int col);

// Cells [from, to) of one line: CutFrom then Cut.
std::string Slice(std::string_view line, int from, int to);

// line when it fits in width cells, else its first width - tail-width cells
// followed by tail. A width of zero or less gives "".
std::string Truncate(std::string_view line, int width, std::string_view tail = "…");

// line cut into rows of at most width cells, for text that keeps its spacing
// and is never re-flowed. A cluster wider than width gets a row of its own;
// a zero-width cluster stays on the row of the cell before it. A line that
// fits, or a width of zero or less, gives the line unchanged. Linear in the
// length of the line.
// With markBreaks every row but the last ends in kBreakInWord (term/wrap.h).
std::vector<std::string> CutRows(std::string_view line, int width, bool markBreaks = false);

// line padded with spaces on the right to width cells (never cut).
std::string PadRight(std::string_view line, int width);

// Every line of text exactly width cells: padded, or cut when wider.
std::string FitLines(std::string_view text, int width);

}  // namespace mivra::term

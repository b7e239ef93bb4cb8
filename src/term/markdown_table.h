#pragma once
// Markdown tables as aligned rows of cells. Internal to the Markdown renderer.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "term/markdown.h"
#include "term/markdown_inline.h"

struct cmark_node;

namespace mivra::term::md {

// Column widths for cells of the given natural widths (each at least 1) so
// that the columns and a separator of sep cells between each two fit in
// width: the widest column gives up a cell at a time, the leftmost first
// among equals, until the whole fits or every column is one cell wide.
// Computed without stepping cell by cell, so huge tables stay cheap.
std::vector<int> FitColumns(std::vector<int> natural, int sep, int width);

// Writes the rows of a table node to line, one at a time; a header rule
// follows the first row. Columns that cannot get a single cell within width
// are left out. The cells are rendered into scratch, which is cleared first.
void RenderTable(cmark_node* table, int width, const MarkdownStyle& style, InlineRenderer& inlines,
                 ArenaText& scratch, const std::function<void(std::string_view)>& line);

}  // namespace mivra::term::md

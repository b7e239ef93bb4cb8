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

// The cells of a table, rendered, with their texts side by side in one
// buffer: a table of many small cells costs no allocation per cell. A table
// parsed in pieces is gathered piece by piece before it is laid out, since
// every row has a say in the columns' widths.
class TableCells {
 public:
  // Cells of a table to be shown in width; their texts go to texts, which
  // is cleared first.
  TableCells(ArenaText& texts, int width);

  // Adds the rows of a table node, without its first (the header) when
  // skip_header: the header of a later piece repeats the first piece's.
  void Add(cmark_node* table, InlineRenderer& inlines, bool skip_header);

  // Writes the rows gathered to line, one at a time; a header rule follows
  // the first row. Columns that cannot get a single cell within the width
  // are left out.
  void Write(const MarkdownStyle& style, const std::function<void(std::string_view)>& line) const;

 private:
  struct Cell {
    size_t begin;
    size_t size;
    int width;
  };
  size_t rows() const { return row_starts_.size(); }
  size_t count(size_t row) const { return (row + 1 < rows() ? row_starts_[row + 1] : cells_.size()) - row_starts_[row]; }
  const Cell& at(size_t row, size_t col) const { return cells_[row_starts_[row] + col]; }

  ArenaText& texts_;
  int width_;
  size_t max_cols_;
  std::vector<Cell> cells_;
  std::vector<size_t> row_starts_;  // index in cells_ of each row's first cell
};

// Writes the rows of a table node to line, one at a time; a header rule
// follows the first row. Columns that cannot get a single cell within width
// are left out. The cells are rendered into scratch, which is cleared first.
void RenderTable(cmark_node* table, int width, const MarkdownStyle& style, InlineRenderer& inlines,
                 ArenaText& scratch, const std::function<void(std::string_view)>& line);

}  // namespace mivra::term::md

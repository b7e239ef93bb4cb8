#include "term/markdown_table.h"

#include <cmark-gfm.h>

#include <algorithm>
#include <cstdint>

#include "term/cut.h"
#include "term/markdown_inline.h"
#include "term/style.h"
#include "term/width.h"

namespace mivra::term::md {
namespace {

constexpr int kSeparatorCells = 3;  // " │ "

// Total cells of the columns when none is wider than level.
int64_t totalAt(const std::vector<int>& natural, int level, int64_t seps) {
  int64_t t = seps;
  for (int w : natural) t += std::min(w, level);
  return t;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) out.append(s);
  return out;
}

}  // namespace

std::vector<int> FitColumns(std::vector<int> natural, int sep, int width) {
  if (natural.empty()) return natural;
  int64_t seps = static_cast<int64_t>(sep) * static_cast<int64_t>(natural.size() - 1);
  int widest = *std::max_element(natural.begin(), natural.end());
  if (totalAt(natural, widest, seps) <= width) return natural;
  if (totalAt(natural, 1, seps) >= width) {
    for (int& w : natural) w = std::min(w, 1);
    return natural;
  }
  // The lowest level at which the columns still fill width; cutting one
  // cell at a time stops at that level with the leftmost columns of it one
  // cell narrower.
  int lo = 2, hi = widest;
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (totalAt(natural, mid, seps) >= width) hi = mid; else lo = mid + 1;
  }
  int64_t extra = totalAt(natural, lo, seps) - width;
  for (int& w : natural) {
    if (w < lo) continue;
    w = lo;
    if (extra > 0) {
      --w;
      --extra;
    }
  }
  return natural;
}

namespace {

// The cells of a table, rendered, with their texts side by side in one
// buffer: a table of many small cells costs no allocation per cell.
struct Cells {
  explicit Cells(ArenaText& texts) : texts(texts) {}

  struct Cell {
    size_t begin;
    size_t size;
    int width;
  };
  ArenaText& texts;
  std::vector<Cell> cells;
  std::vector<size_t> row_starts;  // index in cells of each row's first cell

  size_t Rows() const { return row_starts.size(); }
  size_t Count(size_t row) const { return (row + 1 < Rows() ? row_starts[row + 1] : cells.size()) - row_starts[row]; }
  const Cell& At(size_t row, size_t col) const { return cells[row_starts[row] + col]; }
  std::string_view Text(const Cell& c) const { return texts.View().substr(c.begin, c.size); }
};

void renderCells(cmark_node* table, size_t max_cols, InlineRenderer& inlines, Cells& t) {
  t.texts.Clear();
  // Room for rows like the header spares copying a long table as it grows.
  size_t rows = 0, header = 0;
  for (cmark_node* r = cmark_node_first_child(table); r; r = cmark_node_next(r)) ++rows;
  for (cmark_node* c = cmark_node_first_child(cmark_node_first_child(table)); c && header < max_cols; c = cmark_node_next(c)) ++header;
  t.row_starts.reserve(rows);
  t.cells.reserve(rows * header);
  for (cmark_node* r = cmark_node_first_child(table); r; r = cmark_node_next(r)) {
    t.row_starts.push_back(t.cells.size());
    size_t n = 0;
    for (cmark_node* c = cmark_node_first_child(r); c && n < max_cols; c = cmark_node_next(c), ++n) {
      size_t begin = t.texts.Size();
      inlines.Render(c, t.texts);
      size_t size = t.texts.Size() - begin;
      t.cells.push_back({begin, size, StringWidth(t.texts.View().substr(begin, size))});
    }
  }
}

}  // namespace

void RenderTable(cmark_node* table, int width, const MarkdownStyle& style, InlineRenderer& inlines,
                 ArenaText& scratch, const std::function<void(std::string_view)>& write) {
  // More columns than can be shown one cell wide are left out, so a row
  // never costs more than the width however many cells it has.
  size_t max_cols = static_cast<size_t>(std::max((width + kSeparatorCells) / (1 + kSeparatorCells), 1));
  Cells t(scratch);
  renderCells(table, max_cols, inlines, t);
  size_t ncols = 0;
  for (size_t r = 0; r < t.Rows(); ++r) ncols = std::max(ncols, t.Count(r));
  if (ncols == 0) return;
  std::vector<int> natural(ncols, 1);
  for (size_t r = 0; r < t.Rows(); ++r) {
    for (size_t i = 0; i < t.Count(r); ++i) natural[i] = std::max(natural[i], t.At(r, i).width);
  }
  std::vector<int> w = FitColumns(std::move(natural), kSeparatorCells, width);
  Style bar = Style().Foreground(style.rule);
  std::string sep = bar.Render(" │ ");
  std::string line;
  for (size_t r = 0; r < t.Rows(); ++r) {
    line.clear();
    for (size_t i = 0; i < ncols; ++i) {
      if (i) line += sep;
      const Cells::Cell c = i < t.Count(r) ? t.At(r, i) : Cells::Cell{0, 0, 0};
      std::string_view text = t.Text(c);
      // A cell that fits and holds no tab is padded as it is: most cells do,
      // and cutting and padding measure a cell all over again.
      if (c.width <= w[i] && text.find('\t') == std::string_view::npos) {
        if (r == 0) line += Style().Bold().Render(text);
        else line += text;
        line.append(static_cast<size_t>(w[i] - c.width), ' ');
        continue;
      }
      std::string cell = Truncate(text, w[i]);
      if (r == 0) cell = Style().Bold().Render(cell);
      line += PadRight(cell, w[i]);
    }
    write(line);
    if (r == 0) {
      std::string rule;
      for (size_t i = 0; i < ncols; ++i) {
        if (i) rule += "─┼─";
        rule += repeat("─", w[i]);
      }
      write(bar.Render(rule));
    }
  }
}

}  // namespace mivra::term::md

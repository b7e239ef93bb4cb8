#include "term/markdown_table.h"

#include <cmark-gfm.h>

#include <algorithm>
#include <cstdint>

#include "base/text.h"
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

TableCells::TableCells(ArenaText& texts, int width) : texts_(texts), width_(width) {
  texts_.Clear();
  // More columns than can be shown one cell wide are left out, so a row
  // never costs more than the width however many cells it has.
  max_cols_ = static_cast<size_t>(std::max((width + kSeparatorCells) / (1 + kSeparatorCells), 1));
}

void TableCells::Add(cmark_node* table, InlineRenderer& inlines, bool skip_header) {
  // Room for rows like the header spares copying a long table as it grows.
  size_t rows = 0, header = 0;
  for (cmark_node* r = cmark_node_first_child(table); r; r = cmark_node_next(r)) ++rows;
  for (cmark_node* c = cmark_node_first_child(cmark_node_first_child(table)); c && header < max_cols_; c = cmark_node_next(c)) ++header;
  // A table gathered piece by piece grows by doubling, not by each piece.
  auto room = [](auto& v, size_t more) {
    if (v.capacity() < v.size() + more) v.reserve(std::max(2 * v.capacity(), v.size() + more));
  };
  room(row_starts_, rows);
  room(cells_, rows * header);
  cmark_node* r = cmark_node_first_child(table);
  if (skip_header && r) r = cmark_node_next(r);
  for (; r; r = cmark_node_next(r)) {
    row_starts_.push_back(cells_.size());
    size_t n = 0;
    for (cmark_node* c = cmark_node_first_child(r); c && n < max_cols_; c = cmark_node_next(c), ++n) {
      size_t begin = texts_.Size();
      inlines.Render(c, texts_);
      size_t size = texts_.Size() - begin;
      cells_.push_back({begin, size, StringWidth(texts_.View().substr(begin, size))});
    }
  }
}

void TableCells::Write(const MarkdownStyle& style, const std::function<void(std::string_view)>& write) const {
  size_t ncols = 0;
  for (size_t r = 0; r < rows(); ++r) ncols = std::max(ncols, count(r));
  if (ncols == 0) return;
  std::vector<int> natural(ncols, 1);
  for (size_t r = 0; r < rows(); ++r) {
    for (size_t i = 0; i < count(r); ++i) natural[i] = std::max(natural[i], at(r, i).width);
  }
  std::vector<int> w = FitColumns(std::move(natural), kSeparatorCells, width_);
  Style bar = Style().Foreground(style.rule);
  std::string sep = bar.Render(" │ ");
  std::string line;
  for (size_t r = 0; r < rows(); ++r) {
    line.clear();
    for (size_t i = 0; i < ncols; ++i) {
      if (i) line += sep;
      const Cell c = i < count(r) ? at(r, i) : Cell{0, 0, 0};
      std::string_view text = texts_.View().substr(c.begin, c.size);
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
        rule += base::Repeat("─", w[i]);
      }
      write(bar.Render(rule));
    }
  }
}

void RenderTable(cmark_node* table, int width, const MarkdownStyle& style, InlineRenderer& inlines,
                 ArenaText& scratch, const std::function<void(std::string_view)>& write) {
  TableCells cells(scratch, width);
  cells.Add(table, inlines, false);
  cells.Write(style, write);
}

}  // namespace mivra::term::md

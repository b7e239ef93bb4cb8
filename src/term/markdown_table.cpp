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

std::vector<std::string> RenderTable(cmark_node* table, int width, const MarkdownStyle& style, InlineStyles& styles) {
  // More columns than can be shown one cell wide are left out, so a row
  // never costs more than the width however many cells it has.
  size_t max_cols = static_cast<size_t>(std::max((width + kSeparatorCells) / (1 + kSeparatorCells), 1));
  struct Cell {
    std::string text;
    int width;
  };
  std::vector<std::vector<Cell>> rows;
  for (cmark_node* r = cmark_node_first_child(table); r; r = cmark_node_next(r)) {
    std::vector<Cell> cells;
    for (cmark_node* c = cmark_node_first_child(r); c && cells.size() < max_cols; c = cmark_node_next(c)) {
      std::string text = RenderInlines(c, style, styles);
      int w = StringWidth(text);
      cells.push_back({std::move(text), w});
    }
    rows.push_back(std::move(cells));
  }
  size_t ncols = 0;
  for (auto& r : rows) ncols = std::max(ncols, r.size());
  if (ncols == 0) return {};
  std::vector<int> natural(ncols, 1);
  for (auto& r : rows) {
    for (size_t i = 0; i < r.size(); ++i) natural[i] = std::max(natural[i], r[i].width);
  }
  std::vector<int> w = FitColumns(std::move(natural), kSeparatorCells, width);
  Style bar = Style().Foreground(style.rule);
  std::string sep = bar.Render(" │ ");
  std::vector<std::string> out;
  for (size_t r = 0; r < rows.size(); ++r) {
    std::string line;
    for (size_t i = 0; i < ncols; ++i) {
      if (i) line += sep;
      const Cell empty{"", 0};
      const Cell& c = i < rows[r].size() ? rows[r][i] : empty;
      // A cell that fits and holds no tab is padded as it is: most cells do,
      // and cutting and padding measure a cell all over again.
      if (c.width <= w[i] && c.text.find('\t') == std::string::npos) {
        line += r == 0 ? Style().Bold().Render(c.text) : c.text;
        line.append(static_cast<size_t>(w[i] - c.width), ' ');
        continue;
      }
      std::string cell = Truncate(c.text, w[i]);
      if (r == 0) cell = Style().Bold().Render(cell);
      line += PadRight(cell, w[i]);
    }
    out.push_back(std::move(line));
    if (r == 0) {
      std::string rule;
      for (size_t i = 0; i < ncols; ++i) {
        if (i) rule += "─┼─";
        rule += repeat("─", w[i]);
      }
      out.push_back(bar.Render(rule));
    }
  }
  return out;
}

}  // namespace mivra::term::md

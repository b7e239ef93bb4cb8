/*
 * Lays out styled text by splitting blocks into lines, measuring them in cells, padding them and
 * joining them again. Both joins measure all blocks before building any row, since padding depends
 * on the largest. Overlays go row by row through the splice.
 */
#include "term/layout.h"

#include <algorithm>

#include "base/text.h"
#include "term/cut.h"
#include "term/width.h"

namespace mivra::term {
namespace {

std::string aligned(const std::string& line, int width, Align align) {
  int gap = width - StringWidth(line);
  // A line already at or over width is returned whole, never cut.
  if (gap <= 0) return line;
  // Centring an odd gap puts the spare cell on the right: a gap of 5 gives 2 left, 3 right.
  int left = align == Align::kStart ? 0 : align == Align::kEnd ? gap : gap / 2;
  return std::string(static_cast<size_t>(left), ' ') + line + std::string(static_cast<size_t>(gap - left), ' ');
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view s) { return base::Split(s, "\n"); }

std::string JoinLines(const std::vector<std::string>& lines) { return base::Join(lines, "\n"); }

std::string JoinVertical(const std::vector<std::string>& blocks, Align align) {
  int width = 0;
  for (const auto& b : blocks) width = std::max(width, StringWidth(b));
  std::vector<std::string> lines;
  for (const auto& b : blocks) {
    for (auto& l : SplitLines(b)) lines.push_back(aligned(l, width, align));
  }
  return JoinLines(lines);
}

std::string JoinHorizontal(const std::vector<std::string>& blocks, Align align) {
  std::vector<std::vector<std::string>> cols;
  std::vector<int> widths;
  size_t height = 0;
  for (const auto& b : blocks) {
    cols.push_back(SplitLines(b));
    widths.push_back(StringWidth(b));
    height = std::max(height, cols.back().size());
  }
  std::vector<std::string> rows(height);
  for (size_t c = 0; c < cols.size(); ++c) {
    size_t gap = height - cols[c].size();
    size_t top = align == Align::kStart ? 0 : align == Align::kEnd ? gap : gap / 2;
    for (size_t r = 0; r < height; ++r) {
      // Rows outside the block become blank cells, keeping later columns in line. Centring 2 lines
      // in height 5 gives top 1, filling rows 1 and 2.
      std::string cell = (r >= top && r - top < cols[c].size()) ? cols[c][r - top] : "";
      rows[r] += PadRight(cell, widths[c]);
    }
  }
  return JoinLines(rows);
}

std::string SpliceCells(std::string_view line, std::string_view insert, int col, int width) {
  std::string out = PadRight(Cut(line, col), col);
  out.append(insert);
  // The suffix starts at col + width whatever insert measures, so insert must fill width cells to
  // keep it in place.
  if (col + width < StringWidth(line)) out += CutFrom(line, col + width);
  return out;
}

std::string PlaceOverlay(std::string_view base, std::string_view block, int x, int y) {
  auto rows = SplitLines(base);
  auto blines = SplitLines(block);
  int bw = StringWidth(block);
  for (size_t k = 0; k < blines.size(); ++k) {
    // Signed arithmetic lets a negative y skip the block's upper lines instead of wrapping.
    long row = static_cast<long>(y) + static_cast<long>(k);
    if (row < 0 || row >= static_cast<long>(rows.size())) continue;
    rows[static_cast<size_t>(row)] = SpliceCells(rows[static_cast<size_t>(row)], blines[k], std::max(x, 0), bw);
  }
  return JoinLines(rows);
}

}  // namespace mivra::term

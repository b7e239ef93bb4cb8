/*
 * Places a block in the middle of a finished frame and draws the dialog border around content,
 * keeping no state.
 */
#include "tui/overlay.h"

#include <algorithm>

#include "term/style.h"
#include "term/width.h"
#include "tui/styles.h"

namespace mivra::tui {
namespace {

// A dialog keeps this many cells of the terminal free around it.
constexpr int kModalMargin = 4;

}  // namespace

std::string overlayCentered(std::string_view base, std::string_view block, int width, int height) {
  while (!block.empty() && block.back() == '\n') block.remove_suffix(1);
  const int rows = static_cast<int>(term::SplitLines(block).size());
  // 7 rows in a height of 24 start at (24 - 7) / 2 = 8; a block larger than the frame starts at 0.
  const int top = std::max((height - rows) / 2, 0);
  const int left = std::max((width - term::StringWidth(block)) / 2, 0);
  return term::PlaceOverlay(base, block, left, top);
}

std::string wrapModal(std::string_view content, int maxWidth, int terminalWidth) {
  // With maxWidth 60, a terminal of 80 gives 60, one of 40 gives 36, and one of 3 gives 1.
  const int width = std::max(std::min(terminalWidth - kModalMargin, maxWidth), 1);
  return term::Style()
      .Border(term::BorderKind::kRounded)
      .BorderForeground(colors().colorAccent)
      .Padding(1, 2)
      .Width(width)
      .Render(content);
}

}  // namespace mivra::tui

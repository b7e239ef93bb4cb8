#include "tui/segment_render.h"

#include <algorithm>

#include "term/ansi.h"
#include "term/cut.h"
#include "term/layout.h"
#include "tui/diff_block.h"
#include "tui/emoji_spacing.h"
#include "tui/styles.h"

namespace mivra::tui {
namespace {

// The bars take room: the thin bar four cells, the heavy one two.
constexpr int kThinBarCells = 4;
constexpr int kHeavyBarCells = 2;

std::string trimTrailingLineFeeds(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Tool lines keep their spacing; a line wider than the room beside the bar
// goes on in rows of its own, each of which then gets the bar.
std::string cutToRows(std::string_view text, int width, bool markBreaks) {
  std::string out;
  bool first = true;
  for (const std::string& line : term::SplitLines(text)) {
    for (const std::string& row : term::CutRows(line, width, markBreaks)) {
      if (!first) out += '\n';
      out += row;
      first = false;
    }
  }
  return out;
}

}  // namespace

std::string finishSegment(std::string s) { return stripVS16(stripEmojiZWJ(trimTrailingLineFeeds(std::move(s)))); }

std::string renderSegment(std::string_view kind, std::string_view raw, int width, const MarkdownFn& markdown,
                          bool markBreaks) {
  // The joiners go before anything is spaced or wrapped: a joined sequence is
  // drawn as its parts, which measured as one cluster would take more cells
  // than measured, and spaced only later would gain a cell after wrapping.
  const std::string spaced = ensureEmojiSpacing(stripEmojiZWJ(term::Strip(raw)));
  if (kind == "user") return renderUserBubble(finishSegment(spaced), width, markBreaks);
  if (kind == "tools") {
    const std::string lines = finishSegment(colorizeDiffBlock(ensureEmojiSpacingANSI(spaced)));
    return applyQuoteBar(cutToRows(lines, std::max(width - kThinBarCells, 1), markBreaks), kind);
  }
  if (kind == "thinking") {
    return applyQuoteBar(finishSegment(dimThinking(spaced, std::max(width - kThinBarCells, 1), markBreaks)), kind);
  }
  const std::string rendered = markdown(spaced, std::max(width - kHeavyBarCells, 1));
  return applyQuoteBar(finishSegment(ensureEmojiSpacingANSI(rendered)), kind);
}

}  // namespace mivra::tui

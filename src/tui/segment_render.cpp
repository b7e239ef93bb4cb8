#include "tui/segment_render.h"

#include <algorithm>

#include "term/ansi.h"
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

}  // namespace

std::string finishSegment(std::string s) { return stripVS16(stripEmojiZWJ(trimTrailingLineFeeds(std::move(s)))); }

std::string renderSegment(std::string_view kind, std::string_view raw, int width, const MarkdownFn& markdown) {
  const std::string spaced = ensureEmojiSpacing(term::Strip(raw));
  if (kind == "user") return renderUserBubble(finishSegment(spaced), width);
  if (kind == "tools") {
    return applyQuoteBar(finishSegment(colorizeDiffBlock(ensureEmojiSpacingANSI(spaced))), kind);
  }
  if (kind == "thinking") {
    return applyQuoteBar(finishSegment(dimThinking(spaced, std::max(width - kThinBarCells, 1))), kind);
  }
  const std::string rendered = markdown(spaced, std::max(width - kHeavyBarCells, 1));
  return applyQuoteBar(finishSegment(ensureEmojiSpacingANSI(rendered)), kind);
}

}  // namespace mivra::tui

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

// Selectors and joiners serve only while measuring and wrapping.
std::string finish(std::string s) { return stripVS16(stripEmojiZWJ(trimTrailingLineFeeds(std::move(s)))); }

}  // namespace

std::string renderSegment(std::string_view kind, std::string_view raw, int width, const MarkdownFn& markdown) {
  const std::string spaced = ensureEmojiSpacing(term::Strip(raw));
  if (kind == "user") return renderUserBubble(finish(spaced), width);
  if (kind == "tools") {
    return applyQuoteBar(finish(colorizeDiffBlock(ensureEmojiSpacingANSI(spaced))), kind);
  }
  if (kind == "thinking") {
    return applyQuoteBar(finish(dimThinking(spaced, std::max(width - kThinBarCells, 1))), kind);
  }
  const std::string rendered = markdown(spaced, std::max(width - kHeavyBarCells, 1));
  return applyQuoteBar(finish(ensureEmojiSpacingANSI(rendered)), kind);
}

}  // namespace mivra::tui

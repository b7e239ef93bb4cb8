#include "tui/segment_stream.h"

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "term/ansi.h"
#include "tui/chat_content.h"
#include "tui/emoji_spacing.h"
#include "tui/segment_render.h"
#include "tui/styles.h"

namespace mivra::tui {
namespace {

// The bar of a Markdown segment takes two cells.
constexpr int kStreamBarCells = 2;

// What renderMarkdown makes of a segment's raw text before parsing it. Every
// step works line by line (an escape sequence ends at a line feed), so whole
// lines can be prepared apart from the rest. renderMarkdown strips the
// spaced text again, which leaves it as it is: stripped text holds no
// control character, escape or invalid byte, and taking joiners out and
// putting selectors and spaces in brings none.
std::string prepare(std::string_view raw, std::string_view standIn) {
  return markdownInput(ensureEmojiSpacing(stripEmojiZWJ(term::Strip(raw))), standIn);
}

// The line still arriving is prepared in pieces of at least this many bytes:
// what a frame prepares again is what follows the last piece.
constexpr size_t kLinePiece = 64;

bool asciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Where text (a line's beginning) can be prepared apart from what follows:
// between two ASCII letters or digits near its end, with no escape sequence
// or C1 control before it that could run on past it. 0 when there is none.
size_t preparedCut(std::string_view text) {
  constexpr size_t kSearch = 256;
  if (text.size() < 2) return 0;
  const size_t lowest = text.size() > kSearch ? text.size() - kSearch : 1;
  size_t p = text.size() - 1;
  while (p > lowest && !(asciiAlnum(text[p - 1]) && asciiAlnum(text[p]))) --p;
  if (!(asciiAlnum(text[p - 1]) && asciiAlnum(text[p]))) return 0;
  std::string_view before = text.substr(0, p);
  if (before.find('\x1b') != std::string_view::npos) return 0;
  for (size_t c = before.find('\xC2'); c != std::string_view::npos; c = before.find('\xC2', c + 1)) {
    if (c + 1 < before.size() && static_cast<unsigned char>(before[c + 1]) < 0xA0) return 0;
  }
  return p;
}

}  // namespace

// A line's rows are those of its text on its own; an empty line's are those
// of a space (a padded row), which drawing "" would not give.
std::string thinkingSegmentStream::RenderRest(std::string_view kind, std::string_view raw, int width) {
  const bool dark = theme().dark();
  if (width != width_ || dark != dark_ || raw.size() < rawDone_) {
    width_ = width;
    dark_ = dark;
    rawDone_ = 0;
    kept_.clear();
  }
  if (raw.empty()) return "";
  auto rows = [&](std::string_view lines) {
    return renderSegment(kind, lines.empty() ? std::string_view(" ") : lines, width, MarkdownFn());
  };
  if (size_t nl = raw.rfind('\n'); nl != std::string_view::npos && nl + 1 > rawDone_) {
    kept_ += rows(raw.substr(rawDone_, nl - rawDone_));
    kept_ += '\n';
    rawDone_ = nl + 1;
  }
  return rows(raw.substr(rawDone_));
}

// Preparing works on what is around each character, never further than a
// control sequence reaches: a piece cut where two ASCII letters or digits
// meet, with none of those before the cut, prepares as it does in the line.
// The line's prepared beginning stays in pre_ after the whole lines, so that
// a long line is neither prepared nor copied again at every frame.
void markdownSegmentStream::appendOpenLine(std::string_view raw) {
  if (lineFrom_ != rawDone_ || lineEnd_ < rawDone_ || lineEnd_ > raw.size()) {
    lineFrom_ = lineEnd_ = rawDone_;
    linePrepared_ = 0;
  }
  pre_.resize(preLines_ + linePrepared_);
  if (raw.size() - lineEnd_ >= kLinePiece) {
    if (size_t cut = preparedCut(raw.substr(lineEnd_)); cut > 0) {
      pre_ += prepare(raw.substr(lineEnd_, cut), standIn_);
      linePrepared_ = pre_.size() - preLines_;
      lineEnd_ += cut;
    }
  }
  pre_ += prepare(raw.substr(lineEnd_), standIn_);
}

bool markdownKind(std::string_view kind) { return kind != "user" && kind != "tools" && kind != "thinking"; }

void markdownSegmentStream::reset(int width, bool dark) {
  width_ = width;
  dark_ = dark;
  rawDone_ = 0;
  rawSearched_ = 0;
  pre_.clear();
  preBase_ = 0;
  preLines_ = 0;
  md_.Reset();
  outDone_ = 0;
  post_.clear();
  lineFrom_ = lineEnd_ = 0;
  linePrepared_ = 0;
}

// lines (each ending in a line feed) as the segment's finishing steps leave
// them within the whole rendering: those steps too go line by line.
std::string markdownSegmentStream::finishedLines(std::string_view kind, std::string_view lines) const {
  std::string body(lines.substr(0, lines.size() - 1));
  body = markdownOutput(std::move(body), standIn_);
  return applyQuoteBar(stripVS16(stripEmojiZWJ(ensureEmojiSpacingANSI(body))), kind) + "\n";
}

// The closed blocks' prepared text is the Markdown stream's to render from
// no more: it goes, in steps that are at least half of what is held, so
// that a long answer's text is not held a second time here.
void markdownSegmentStream::dropClosedText() {
  const size_t closed = md_.KeptLength();
  // Only whole lines go: the line still arriving is prepared in place after them.
  if (closed <= preBase_ || closed - preBase_ > preLines_) return;
  const size_t drop = closed - preBase_;
  if (drop * 2 < pre_.size()) return;
  pre_.erase(0, drop);
  preLines_ -= drop;
  preBase_ = closed;
}

std::string markdownSegmentStream::RenderRest(std::string_view kind, std::string_view raw, int width) {
  const bool dark = theme().dark();
  if (width != width_ || dark != dark_ || raw.size() < rawDone_) reset(width, dark);
  // The stand-in must be a character the text never holds; one that turns
  // up in it after all is replaced, and what was kept with it rendered again.
  // (A character's bytes may straddle the last call's end: look back three.)
  const size_t from = standInSeen_ > 3 ? standInSeen_ - 3 : 0;
  if (raw.size() < standInSeen_ || standIn_.empty() ||
      (from < raw.size() && raw.substr(from).find(standIn_) != std::string_view::npos)) {
    standIn_ = backslashStandIn(raw);
    reset(width, dark);
  }
  standInSeen_ = raw.size();
  // Only the bytes that came since the last call are searched for a line
  // feed: a long line still arriving is not read again at every frame.
  const size_t searchFrom = std::max(rawDone_, std::min(rawSearched_, raw.size()));
  rawSearched_ = raw.size();
  if (size_t nl = raw.substr(searchFrom).rfind('\n'); nl != std::string_view::npos) {
    nl += searchFrom;
    pre_.resize(preLines_);
    pre_ += prepare(raw.substr(rawDone_, nl + 1 - rawDone_), standIn_);
    preLines_ = pre_.size();
    rawDone_ = nl + 1;
  }
  appendOpenLine(raw);  // the line still arriving
  // renderMarkdown gives "" for "", and so then does the rest.
  if (preBase_ == 0 && pre_.empty()) return "";
  const term::MarkdownStyle style = dark ? term::MarkdownStyle::Dark() : term::MarkdownStyle::Light();
  const int mdWidth = std::max(width - kStreamBarCells, 1);
  // The rendering is kept + open: kept, the closed blocks', never changes.
  std::string_view kept;
  std::string open;
  size_t stable = 0;
  std::optional<std::string> more;
  if (md_.Fits(mdWidth, style) && md_.KeptLength() >= preBase_ && md_.KeptLength() <= preBase_ + preLines_) {
    more = md_.Continue(std::string_view(pre_).substr(md_.KeptLength() - preBase_), &stable);
  }
  if (more) {
    kept = md_.Kept();
    open = std::move(*more);
    md_.ForgetText();  // pre_ holds it
  } else {
    // From the start, or rendered whole: a text that may hold a definition
    // keeps nothing (stable is 0). The closed blocks' text let go is
    // prepared again, and kept from then on.
    if (preBase_ > 0) {
      pre_.insert(0, prepare(raw.substr(0, rawDone_), standIn_).substr(0, preBase_));
      preLines_ += preBase_;
      preBase_ = 0;
    }
    open = md_.Render(pre_, mdWidth, style, &stable);
    kept = std::string_view(md_.Kept()).substr(0, stable);
    open.erase(0, stable);
  }
  if (more) dropClosedText();
  if (stable < outDone_) {
    // The kept blocks were dropped (the renderer started again).
    outDone_ = 0;
    post_.clear();
  }
  // Lines are finished for good only when a line that is not empty follows
  // them within the kept part: then no trailing line feeds the whole would
  // trim reach back into them.
  size_t cut = outDone_;
  for (size_t nl = kept.find('\n', outDone_); nl != std::string_view::npos && nl + 1 < stable;
       nl = kept.find('\n', nl + 1)) {
    if (kept[nl + 1] != '\n') cut = nl + 1;
  }
  if (cut > outDone_) {
    post_ += finishedLines(kind, kept.substr(outDone_, cut - outDone_));
    outDone_ = cut;
  }
  std::string tail(kept.substr(std::min(outDone_, kept.size())));
  tail += open;
  tail = markdownOutput(std::move(tail), standIn_);
  if (!tail.empty() && tail.back() == '\n') tail.pop_back();
  return applyQuoteBar(finishSegment(ensureEmojiSpacingANSI(tail)), kind);
}

}  // namespace mivra::tui

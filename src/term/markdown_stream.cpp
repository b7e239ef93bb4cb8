#include "term/markdown_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "term/ansi.h"
#include "term/highlight_code.h"
#include "term/markdown_guard.h"
#include "term/markdown_open_block.h"
#include "term/markdown_segments.h"

namespace mivra::term {
namespace {

// Whether RenderFrom parses text, from state, in more than one segment (a
// very long line is parsed in pieces): it then never finds the text one
// paragraph with its inlines closed, and a head of it is not worth
// rendering.
bool parsedInPieces(std::string_view text, const md::RenderState& state, const md::SegmentLimits& limits) {
  if (state.continues != md::RenderState::Continues::kNo) return false;
  const md::Guarded guarded = md::GuardMarkdown(text, state.held_stand_ins);
  const std::vector<md::Segment> segments = md::SplitSegments(guarded.changed ? guarded.text : text, limits);
  return segments.size() != 1 || segments[0].kind != md::Segment::Kind::kBlocks;
}

}  // namespace

void MarkdownStream::Reset() {
  src_.clear();
  src_size_ = 0;
  text_kept_ = true;
  out_.clear();
  state_ = md::RenderState::Fresh();
  head_ = {};
  head_src_.clear();
  head_tried_ = 0;
  whole_ = false;
  definitions_.Reset();
}

std::string MarkdownStream::render(std::string_view markdown, int width, const MarkdownStyle& style,
                                   const md::SegmentLimits& limits, size_t* stable) {
  if (stable) *stable = 0;
  width = std::max(width, 1);
  if (!text_kept_ || !Fits(width, style) || !markdown.starts_with(src_) ||
      !markdown.substr(src_.size()).starts_with(head_src_)) {
    Reset();
    width_ = width;
    style_ = style;
  }
  std::string_view rest = markdown.substr(src_size_);
  if (!whole_ && definitions_.MayHold(rest)) whole_ = true;
  if (whole_) return md::RenderMarkdownWith(markdown, width, style, limits);
  std::optional<std::string> open = renderRest(rest, limits);
  if (!open) return Strip(markdown);
  if (stable) *stable = out_.size();
  std::string out;
  out.reserve(out_.size() + open->size());
  out.append(out_);
  out.append(*open);
  return out;
}

std::optional<std::string> MarkdownStream::Continue(std::string_view rest, size_t* stable) {
  if (stable) *stable = 0;
  if (whole_ || definitions_.MayHold(rest)) {
    whole_ = true;
    return std::nullopt;
  }
  std::optional<std::string> open = renderRest(rest, md::SegmentLimits());
  if (!open) {
    // Out of memory: the whole text, rendered again, will be shown plain.
    whole_ = true;
    return std::nullopt;
  }
  if (stable) *stable = out_.size();
  return open;
}

void MarkdownStream::ForgetText() {
  if (!text_kept_) return;
  text_kept_ = false;
  std::string().swap(src_);
  std::string().swap(head_src_);
}

void MarkdownStream::dropHead() {
  out_.resize(out_.size() - head_.out);
  head_ = {};
  head_src_.clear();
}

void MarkdownStream::close(std::string_view rest, size_t n, std::string_view out, const md::RenderState& after) {
  src_size_ += n;
  if (text_kept_) src_.append(rest.substr(0, n));
  out_.append(out);
  state_ = after;
  head_ = {};
  head_src_.clear();
  head_tried_ = 0;
  definitions_.Drop(n);
}

std::optional<std::string> MarkdownStream::renderRest(std::string_view rest, const md::SegmentLimits& limits) {
  if (head_.text == 0) tryFirstHead(rest, limits);
  if (head_.text > 0) {
    if (std::optional<std::string> open = continueHead(rest, limits)) return open;
  }
  md::PartialRender r = md::RenderFrom(rest, width_, style_, limits, state_, md::NoteBlocks::kYes);
  if (!r.ok) {
    Reset();
    return std::nullopt;
  }
  // Rendered whole, the open block must still begin with the kept rows.
  if (head_.out > 0 && !std::string_view(r.out).starts_with(std::string_view(out_).substr(out_.size() - head_.out))) {
    dropHead();
  }
  const size_t kept = head_.out;
  size_t closed = 0;
  size_t erased = kept;
  if (r.last && r.last->offset > 0) {
    closed = r.last->offset;
    close(rest, closed, std::string_view(r.out).substr(kept, r.last->out_size - kept), r.last->state);
    erased = r.last->out_size;
  }
  r.out.erase(0, erased);
  if (head_.text > 0) return std::move(r.out);
  if (r.code_head) {
    if (r.code_head->out < erased) r.code_head.reset();
    else r.code_head->out -= erased;
  }
  size_t more = tryHead(rest.substr(closed), r.out, limits, r.code_head);
  return r.out.substr(more);
}

// A long paragraph seen for the first time (an answer drawn in one piece,
// or after a long stall) would otherwise be rendered whole and then again
// for its head: here its head is rendered on its own, then only what
// follows it. The head's rows rest on the cut alone, as they do each time
// the head moves on; should what follows fail, the whole is rendered and
// checked against them.
void MarkdownStream::tryFirstHead(std::string_view rest, const md::SegmentLimits& limits) {
  if (rest.size() < head_tried_ + limits.code_step || !md::LikelyOneParagraph(rest)) return;
  head_tried_ = rest.size();
  (void)tryParagraphHead(rest, std::nullopt, limits);
}

// A head is rendered on its own, as the block's beginning, and kept only
// when its rows begin the block's rendering: any doubt leaves the block to
// be rendered whole.
size_t MarkdownStream::tryHead(std::string_view open, std::string_view rendered, const md::SegmentLimits& limits,
                               const std::optional<md::PartialRender::CodeHead>& chunks) {
  if (open.size() < head_tried_ + limits.code_step) return 0;
  head_tried_ = open.size();
  if (md::ParagraphAtMargin(open)) return tryParagraphHead(open, std::optional<std::string_view>(rendered), limits);
  return tryCodeHead(open, rendered, limits, chunks);
}

size_t MarkdownStream::tryCodeHead(std::string_view open, std::string_view rendered, const md::SegmentLimits& limits,
                                   const std::optional<md::PartialRender::CodeHead>& chunks) {
  const md::OpenFence f = md::OpeningFence(open);
  if (f.ch == 0) return 0;
  // Until the highlighting is settled, the rows kept are those before the
  // last chunk of it, which later lines cannot change; then, line by line,
  // those that later lines cannot reach (a tab is drawn as four spaces).
  const size_t tabs = static_cast<size_t>(std::count(open.begin(), open.end(), '\t'));
  if (md::HighlightUnsettled(open.size() + 3 * tabs, md::FenceLanguage(open, f), state_.highlight_bytes)) {
    if (!chunks) return 0;
    return keepChunks(open, f.line_end, f, rendered, *chunks);
  }
  size_t end = md::CodeHeadEnd(open, f, f.line_end);
  if (end <= f.line_end) return 0;
  md::PartialRender r = md::RenderFrom(open.substr(0, end), width_, style_, limits, state_, md::NoteBlocks::kNo);
  if (!r.ok || !r.code_settled || !rendered.starts_with(r.out)) return 0;
  out_.append(r.out);
  head_ = {end, r.out.size(), f.line_end, false, r.end};
  head_.state.continues = md::RenderState::Continues::kCode;
  head_.state.held_stand_ins = state_.held_stand_ins || md::HoldsStandIns(open.substr(0, end));
  if (text_kept_) head_src_.assign(open.substr(0, end));
  return r.out.size();
}

// The paragraph's last row is not kept: the inlines after the cut are
// wrapped on from it (the seed), as they would be within the whole.
size_t MarkdownStream::tryParagraphHead(std::string_view open, std::optional<std::string_view> rendered,
                                        const md::SegmentLimits& limits) {
  const md::ParagraphCut cut = md::NextParagraphCut(open, 0);
  if (cut.at == 0 || md::TailReachesBack(open.substr(cut.at), cut.mid_line)) return 0;
  if (parsedInPieces(open.substr(0, cut.at), state_, limits)) return 0;
  md::PartialRender r = md::RenderFrom(open.substr(0, cut.at), width_, style_, limits, state_, md::NoteBlocks::kNo);
  if (!r.ok || !r.paragraph_closed) return 0;
  const size_t last_row = r.out.rfind('\n');
  const size_t rows = last_row == std::string::npos ? 0 : last_row;
  if (rendered && !rendered->starts_with(std::string_view(r.out).substr(0, rows))) return 0;
  out_.append(r.out, 0, rows);
  head_ = {cut.at, rows, 0, cut.mid_line, r.end};
  head_.state.continues = md::RenderState::Continues::kParagraph;
  head_.state.any_line = last_row != std::string::npos;
  head_.state.seed = r.out.substr(last_row == std::string::npos ? 0 : last_row + 1);
  if (!cut.mid_line) head_.state.seed += ' ';  // the soft break
  head_.state.held_stand_ins = state_.held_stand_ins || md::HoldsStandIns(open.substr(0, cut.at));
  if (text_kept_) head_src_.assign(open.substr(0, cut.at));
  return rows;
}

size_t MarkdownStream::keepChunks(std::string_view rest, size_t from, const md::OpenFence& fence,
                                  std::string_view rendered, const md::PartialRender::CodeHead& chunks) {
  const size_t end = md::CodeLineStart(rest, fence, from, chunks.line);
  if (end == 0 || chunks.out > rendered.size()) return 0;
  const bool had = head_.text > 0;
  const size_t first = had ? from : 0;  // the text new to the head
  const bool held = (had ? head_.state.held_stand_ins : state_.held_stand_ins) ||
                    md::HoldsStandIns(rest.substr(first, end - first));
  out_.append(rendered.substr(0, chunks.out));
  if (!had) head_ = {0, 0, fence.line_end, false, {}};
  head_.out += chunks.out;
  head_.state = chunks.state;
  head_.state.held_stand_ins = held;
  if (text_kept_) head_src_.append(rest.substr(first, end - first));
  head_.text = end;
  return chunks.out;
}

std::string MarkdownStream::continuation(std::string_view rest, size_t end) const {
  std::string text(rest.substr(0, head_.fence));
  text.append(rest.substr(head_.text, end - head_.text));
  return text;
}

bool MarkdownStream::advanceHead(std::string_view rest, const md::SegmentLimits& limits) {
  const bool paragraph = head_.fence == 0;
  md::ParagraphCut cut;
  size_t end = 0;
  if (paragraph) {
    cut = md::NextParagraphCut(rest, head_.text, head_.mid_line);
    end = cut.at;
  } else {
    const md::OpenFence f = md::OpeningFence(rest);
    end = md::CodeHeadEnd(rest, f, head_.text);
    // After rows kept before a chunk of highlighting, rows are kept line by
    // line only once the highlighting is settled.
    if (end > head_.text && head_.state.code_chunk > 0) {
      const std::string_view added = rest.substr(head_.text, end - head_.text);
      const size_t tabs = static_cast<size_t>(std::count(added.begin(), added.end(), '\t'));
      if (md::HighlightUnsettled(head_.state.code_chunk + added.size() + 3 * tabs, md::FenceLanguage(rest, f),
                                 head_.state.highlight_bytes))
        return false;
    }
  }
  if (end <= head_.text) return false;
  md::PartialRender more =
      md::RenderFrom(continuation(rest, end), width_, style_, limits, head_.state, md::NoteBlocks::kNo);
  if (!more.ok || (paragraph && !more.paragraph_closed)) return false;
  if (!paragraph && head_.state.code_chunk > 0) {
    if (!more.code_settled) return false;
    // What follows is past the highlighted bytes, and the block has spent
    // its share of the budget.
    head_.state.code_chunk = 0;
    head_.state.highlight_bytes = more.end.highlight_bytes;
  }
  const std::string_view added = rest.substr(head_.text, end - head_.text);
  size_t rows = more.out.size();
  if (paragraph) {
    // The last row is the new seed; a line feed goes before it after rows.
    const size_t last_row = more.out.rfind('\n');
    rows = last_row == std::string::npos ? 0 : last_row;
    head_.state.seed = more.out.substr(last_row == std::string::npos ? 0 : last_row + 1);
    if (!cut.mid_line) head_.state.seed += ' ';
    head_.state.any_line = head_.state.any_line || last_row != std::string::npos;
    head_.mid_line = cut.mid_line;
  }
  out_.append(more.out, 0, rows);
  head_.out += rows;
  head_.state.lines = more.end.lines;
  head_.state.held_stand_ins = head_.state.held_stand_ins || md::HoldsStandIns(added);
  if (text_kept_) head_src_.append(added);
  head_.text = end;
  return true;
}

// The rows after the head are rendered from the open block's text after the
// head (after the fence line, for a code block), which parses as the
// block's continuation; blocks after it follow as they would.
std::optional<std::string> MarkdownStream::continueHead(std::string_view rest, const md::SegmentLimits& limits) {
  if (rest.size() < head_.text) return std::nullopt;
  if (head_.fence == 0 && md::TailReachesBack(rest.substr(head_.text), head_.mid_line)) return std::nullopt;
  const size_t step = head_.fence == 0 ? limits.paragraph_step : limits.code_step;
  if (rest.size() - head_.text >= step) (void)advanceHead(rest, limits);
  md::PartialRender r =
      md::RenderFrom(continuation(rest, rest.size()), width_, style_, limits, head_.state, md::NoteBlocks::kYes);
  if (!r.ok) return std::nullopt;
  if (r.last && r.last->offset > head_.fence) {
    // A block after the open one started: the open block is closed, its
    // kept rows first in its rendering.
    const size_t n = head_.text + r.last->offset - head_.fence;
    const size_t out_size = r.last->out_size;
    close(rest, n, std::string_view(r.out).substr(0, out_size), r.last->state);
    return r.out.substr(out_size);
  }
  if (head_.state.code_chunk > 0 && r.code_head) {
    return r.out.substr(keepChunks(rest, head_.text, md::OpeningFence(rest), r.out, *r.code_head));
  }
  return std::move(r.out);
}

namespace md {

std::string RenderStreamWith(MarkdownStream& stream, std::string_view markdown, int width,
                             const MarkdownStyle& style, const SegmentLimits& limits, size_t* stable) {
  return stream.render(markdown, width, style, limits, stable);
}

}  // namespace md

}  // namespace mivra::term

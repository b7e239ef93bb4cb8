#include "term/markdown_stream.h"

#include <cstring>

#include "term/ansi.h"

namespace mivra::term {

void MarkdownStream::Reset() {
  src_.clear();
  out_.clear();
  state_ = md::RenderState::Fresh();
  whole_ = false;
}

std::string MarkdownStream::render(std::string_view markdown, int width, const MarkdownStyle& style,
                                   const md::SegmentLimits& limits, size_t* stable) {
  if (stable) *stable = 0;
  width = std::max(width, 1);
  if (width != width_ || !(style == style_) || !markdown.starts_with(src_)) {
    Reset();
    width_ = width;
    style_ = style;
  }
  std::string_view tail = markdown.substr(src_.size());
  // The closed text ends at a line's start, so a definition's "]:" is never
  // cut in two.
  if (!whole_ && tail.find("]:") != std::string_view::npos) whole_ = true;
  if (whole_) return md::RenderMarkdownWith(markdown, width, style, limits);
  md::PartialRender r = md::RenderFrom(tail, width, style, limits, state_, md::NoteBlocks::kYes);
  if (!r.ok) {
    Reset();
    return Strip(markdown);
  }
  std::string out;
  out.reserve(out_.size() + r.out.size());
  out.append(out_);
  out.append(r.out);
  if (r.last && r.last->offset > 0) {
    src_.append(tail.substr(0, r.last->offset));
    out_.append(r.out, 0, r.last->out_size);
    state_ = r.last->state;
  }
  if (stable) *stable = out_.size();
  return out;
}

namespace md {

std::string RenderStreamWith(MarkdownStream& stream, std::string_view markdown, int width,
                             const MarkdownStyle& style, const SegmentLimits& limits, size_t* stable) {
  return stream.render(markdown, width, style, limits, stable);
}

}  // namespace md

}  // namespace mivra::term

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
  if (!Fits(width, style) || !markdown.starts_with(src_)) {
    Reset();
    width_ = width;
    style_ = style;
  }
  std::string_view rest = markdown.substr(src_.size());
  // The closed text ends at a line's start, so a definition's "]:" is never
  // cut in two.
  if (!whole_ && rest.find("]:") != std::string_view::npos) whole_ = true;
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
  if (whole_ || rest.find("]:") != std::string_view::npos) {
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

std::optional<std::string> MarkdownStream::renderRest(std::string_view rest, const md::SegmentLimits& limits) {
  md::PartialRender r = md::RenderFrom(rest, width_, style_, limits, state_, md::NoteBlocks::kYes);
  if (!r.ok) {
    Reset();
    return std::nullopt;
  }
  if (!r.last || r.last->offset == 0) return std::move(r.out);
  src_.append(rest.substr(0, r.last->offset));
  out_.append(r.out, 0, r.last->out_size);
  state_ = r.last->state;
  return r.out.substr(r.last->out_size);
}

namespace md {

std::string RenderStreamWith(MarkdownStream& stream, std::string_view markdown, int width,
                             const MarkdownStyle& style, const SegmentLimits& limits, size_t* stable) {
  return stream.render(markdown, width, style, limits, stable);
}

}  // namespace md

}  // namespace mivra::term

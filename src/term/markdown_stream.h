#pragma once
// Markdown that grows at its end, as a streamed answer does, rendered at a
// cost that follows what was added rather than the whole text: the blocks
// the parser has closed are rendered once per width and kept, and only the
// block still open is rendered again. The result is the whole text's
// rendering, byte for byte.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "term/markdown.h"
#include "term/markdown_segments.h"

namespace mivra::term {

namespace md {

// Where a render stands after some blocks of a document: what the blocks
// after them need to be rendered as they would be within the whole.
struct RenderState {
  size_t lines = 0;         // lines written
  bool any_line = false;    // a line feed goes before the next line
  size_t highlight_bytes = 0;  // what is left of the highlighting budget
  bool held_stand_ins = false;  // the text so far holds stand-in characters

  static RenderState Fresh();
};

// A top-level block's start: its offset in the Markdown, the length of the
// rendering before it, and the state there.
struct RenderCheckpoint {
  size_t offset = 0;  // the block's line, counted from 1, until converted
  size_t out_size = 0;
  RenderState state;
};

struct PartialRender {
  bool ok = false;  // false when the parser ran out of memory
  std::string out;
  std::optional<RenderCheckpoint> last;  // the last top-level block noted
};

enum class NoteBlocks { kNo, kYes };

// The blocks of markdown rendered as the continuation of a document that
// stands at from; with notes, the start of the last top-level block is
// reported in last.
PartialRender RenderFrom(std::string_view markdown, int width, const MarkdownStyle& style,
                         const SegmentLimits& limits, const RenderState& from, NoteBlocks notes);

// Line endings as the parser counts them: LF, CR LF and a CR alone.
size_t LineEnds(std::string_view text);
// The offset of line (from 1) in text; text.size() past its last line.
size_t LineStart(std::string_view text, size_t line);

}  // namespace md

class MarkdownStream;

namespace md {

// MarkdownStream::Render with other limits, so that the cuts can be checked
// on small texts.
std::string RenderStreamWith(MarkdownStream& stream, std::string_view markdown, int width,
                             const MarkdownStyle& style, const SegmentLimits& limits, size_t* stable = nullptr);

}  // namespace md

// Owned by one thread.
class MarkdownStream {
 public:
  // RenderMarkdown(markdown, width, style). When markdown begins with the
  // text of the blocks closed at the last call, at the same width and style,
  // only what follows them is parsed and rendered. stable, when given, is
  // set to the length of the result's beginning that later calls with a
  // longer text will give again unchanged.
  std::string Render(std::string_view markdown, int width, const MarkdownStyle& style, size_t* stable = nullptr) {
    return render(markdown, width, style, md::SegmentLimits(), stable);
  }

  // For a caller whose text only grows, so that not even reading it again
  // costs in proportion to its length: rest is the text after its first
  // KeptLength() bytes (the kept blocks' text), at the width and style of
  // the last call (Fits); the result is the rendering that follows Kept().
  // nullopt when the text may hold a link reference definition: then only
  // Render with the whole text will do.
  std::optional<std::string> Continue(std::string_view rest, size_t* stable = nullptr);
  bool Fits(int width, const MarkdownStyle& style) const { return std::max(width, 1) == width_ && style == style_; }
  size_t KeptLength() const { return src_.size(); }
  const std::string& Kept() const { return out_; }

  // Forgets the kept blocks.
  void Reset();

 private:
  friend std::string md::RenderStreamWith(MarkdownStream&, std::string_view, int, const MarkdownStyle&,
                                          const md::SegmentLimits&, size_t*);
  std::string render(std::string_view markdown, int width, const MarkdownStyle& style,
                     const md::SegmentLimits& limits, size_t* stable);
  // The rendering of rest after the kept blocks, moving those of rest that
  // closed into them; nullopt when the parser ran out of memory.
  std::optional<std::string> renderRest(std::string_view rest, const md::SegmentLimits& limits);

  std::string src_;  // the closed blocks' Markdown
  std::string out_;  // their rendering
  md::RenderState state_ = md::RenderState::Fresh();  // after them
  // Link reference definitions reach back to earlier blocks: a text that
  // may hold one is rendered whole.
  bool whole_ = false;
  int width_ = 0;
  MarkdownStyle style_;
};

}  // namespace mivra::term

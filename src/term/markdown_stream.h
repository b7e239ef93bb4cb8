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
#include "term/markdown_definitions.h"
#include "term/markdown_open_block.h"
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
  // The text goes on with the open block of the text before it, whose rows
  // are already rendered: its first block continues that one, with no
  // blank line before it.
  enum class Continues {
    kNo,
    kCode,      // a fenced code block whose highlighting earlier lines settled: drawn plain
    kParagraph  // a paragraph: seed is wrapped together with its inlines
  };
  Continues continues = Continues::kNo;
  // For kCode: 0 when the code is drawn plain; else the bytes of the
  // block's code before the text's, where a chunk of its highlighting
  // starts.
  size_t code_chunk = 0;
  // The paragraph's last row so far and what goes between it and the
  // text's inlines.
  std::string seed;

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
  RenderState end;  // after the last block (held_stand_ins as it was at the start)
  // The last code block's highlighting cannot change with lines added to
  // it: its language has none, the budget is spent, or its first
  // highlighted bytes are all there.
  bool code_settled = false;
  // The text is one paragraph whose inlines left no delimiter or bracket
  // without its partner: nothing after it can reach into it.
  bool paragraph_closed = false;
  // The rows of the last code block, at the margin, before the last chunk
  // of its highlighting: they end before its code's line (from 0, at least
  // 1), at out bytes of the rendering, where the render stands at state
  // (the block going on from there).
  struct CodeHead {
    size_t line = 0;
    size_t out = 0;
    RenderState state;
  };
  std::optional<CodeHead> code_head;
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

// Owned by one thread. Besides the closed blocks, the rows of the open block
// that what follows can no longer change are kept: those of a long fenced
// code block at the margin, line by line once its highlighting is settled,
// and those of a long paragraph at the margin before its last row, up to a
// line (or a place in a long line) that no inline reaches over. What a
// frame renders is then the block's last lines and what follows, whatever
// the block's length.
class MarkdownStream {
 public:
  // RenderMarkdown(markdown, width, style). When markdown begins with the
  // text of the blocks closed at the last call, at the same width and style,
  // only what follows them is parsed and rendered. stable, when given, is
  // set to the length of the result's beginning that later calls with a
  // longer text will give again unchanged, unless a line turns the open
  // paragraph into a heading or a table (then it may be shorter next time).
  std::string Render(std::string_view markdown, int width, const MarkdownStyle& style, size_t* stable = nullptr) {
    return render(markdown, width, style, md::SegmentLimits(), stable);
  }

  // For a caller whose text only grows, so that not even reading it again
  // costs in proportion to its length: rest is the text after its first
  // KeptLength() bytes (the closed blocks' text), at the width and style of
  // the last call (Fits); the result is the rendering that follows Kept()
  // (the closed blocks' rendering and the open block's kept rows).
  // nullopt when the text may hold a link reference definition: then only
  // Render with the whole text will do.
  std::optional<std::string> Continue(std::string_view rest, size_t* stable = nullptr);
  bool Fits(int width, const MarkdownStyle& style) const { return std::max(width, 1) == width_ && style == style_; }
  size_t KeptLength() const { return src_size_; }
  // For a caller that holds the text itself and goes on with Continue: the
  // closed blocks' text and the open block's kept text are no longer held
  // (a long answer would otherwise be held twice), and the next Render
  // starts again from the start.
  void ForgetText();
  const std::string& Kept() const { return out_; }

  // Forgets the kept blocks.
  void Reset();

 private:
  friend std::string md::RenderStreamWith(MarkdownStream&, std::string_view, int, const MarkdownStyle&,
                                          const md::SegmentLimits&, size_t*);
  std::string render(std::string_view markdown, int width, const MarkdownStyle& style,
                     const md::SegmentLimits& limits, size_t* stable);
  // The rendering of rest after Kept(), moving the blocks of rest that
  // closed into the kept ones; nullopt when the parser ran out of memory.
  std::optional<std::string> renderRest(std::string_view rest, const md::SegmentLimits& limits);
  // The same while the open block's head is kept; nullopt when it cannot
  // be used (then it is dropped).
  std::optional<std::string> continueHead(std::string_view rest, const md::SegmentLimits& limits);
  // Keeps the rows of open, the open block's text, that can no longer
  // change when it is a long code block or paragraph; rendered is its
  // rendering. Returns how many bytes of rendered went into Kept().
  // chunks: where the rows of rendered before the last chunk of a code
  // block's highlighting end, if anywhere.
  size_t tryHead(std::string_view open, std::string_view rendered, const md::SegmentLimits& limits,
                 const std::optional<md::PartialRender::CodeHead>& chunks);
  // Moves the first n bytes of rest, rendered as out, into the closed blocks.
  void close(std::string_view rest, size_t n, std::string_view out, const md::RenderState& after);
  void dropHead();
  size_t tryCodeHead(std::string_view open, std::string_view rendered, const md::SegmentLimits& limits,
                     const std::optional<md::PartialRender::CodeHead>& chunks);
  // Keeps the rows of a code block whose highlighting is still growing
  // that come before its last chunk: rendered is the block's rendering
  // (the continuation's, after a head) and chunks where those rows end.
  // Returns how many bytes of rendered went into Kept().
  size_t keepChunks(std::string_view rest, size_t from, const md::OpenFence& fence, std::string_view rendered,
                    const md::PartialRender::CodeHead& chunks);
  // rendered, the block's rendering when there is one, is checked to begin
  // with the head's rows.
  size_t tryParagraphHead(std::string_view open, std::optional<std::string_view> rendered,
                          const md::SegmentLimits& limits);
  // Keeps the head of rest, unrendered yet, when it is a long paragraph.
  void tryFirstHead(std::string_view rest, const md::SegmentLimits& limits);
  // Moves the head on over the rows that can no longer change since it was
  // kept; false when there are none.
  bool advanceHead(std::string_view rest, const md::SegmentLimits& limits);
  // The open block's text from the head's end to end, as the head's
  // continuation parses it.
  std::string continuation(std::string_view rest, size_t end) const;

  std::string src_;  // the closed blocks' Markdown, unless the text is forgotten
  size_t src_size_ = 0;  // its length
  bool text_kept_ = true;  // src_ and head_src_ are held
  std::string out_;  // their rendering, then the open block's kept rows
  md::RenderState state_ = md::RenderState::Fresh();  // after the closed blocks
  // The open block's rows kept at the end of out_.
  struct OpenHead {
    size_t text = 0;   // bytes of the open block they cover, from its start; 0 when none
    size_t out = 0;    // bytes of out_
    size_t fence = 0;  // a code block's fence line, with its line feed; 0 for a paragraph
    bool mid_line = false;  // a paragraph's text is cut within a line
    md::RenderState state;  // after them, the block going on
  };
  OpenHead head_;
  std::string head_src_;  // the open block's text the head covers
  size_t head_tried_ = 0;  // the open block's length at the last try
  // Link reference definitions reach back to earlier blocks: a text that
  // may hold one is rendered whole.
  bool whole_ = false;
  md::DefinitionWatch definitions_;  // over the text after src_
  int width_ = 0;
  MarkdownStyle style_;
};

}  // namespace mivra::term

#pragma once
// Cutting a large Markdown text into pieces that parse on their own to the
// same blocks and inlines as they do within the whole. Internal to the
// Markdown renderer.
//
// cmark-gfm builds a node of some 200 bytes for every few bytes of dense
// input, so a megabyte of it makes a tree far larger than the caches, and
// faulting that tree in costs more than parsing it. Parsed piece by piece,
// the live tree stays small and each piece reuses the memory of the last.
// The cuts are only made where nothing can reach across them; any text in
// doubt stays whole.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/highlight.h"
#include "term/markdown.h"

namespace mivra::term::md {

struct SegmentLimits {
  // Texts shorter than this are never cut.
  size_t min_text = size_t{128} << 10;
  // Blocks are gathered up to about this many bytes before a cut.
  size_t blocks = size_t{32} << 10;
  // A paragraph of one line at least this long is parsed in pieces.
  size_t long_line = size_t{32} << 10;
  // The inlines of such a line are cut about this often, and a table of at
  // least blocks bytes is parsed this many bytes of rows at a time.
  size_t piece = size_t{16} << 10;
  // A streamed code block's rows that can no longer change are looked for,
  // and kept, once this much of it has arrived since the last time.
  size_t code_step = size_t{512};
  // An open paragraph's kept rows are moved on once this much of it has
  // arrived after them: what a frame renders again is its last line, or
  // the last stretch of a long line, and little more.
  size_t paragraph_step = size_t{128};
  // Code is highlighted in chunks of at least this many bytes, parsed
  // apart, so that a growing block costs only its last chunk again.
  size_t code_chunk = syntax::kChunkBytes;
};

struct Segment {
  enum class Kind {
    kBlocks,    // top-level blocks, parsed as a document of their own
    kParagraph,  // one line that is a paragraph on its own, text without the line feed
    kTable       // a table whose every line begins with a pipe: header, delimiter row and rows
  };
  Kind kind = Kind::kBlocks;
  std::string_view text;
};

// text as a sequence of segments, in order; one kBlocks segment of the whole
// text when it is short or holds anything that may reach across a cut (link
// reference definitions, fenced code, HTML).
std::vector<Segment> SplitSegments(std::string_view text, const SegmentLimits& limits);

// The line's text after its indentation and container markers (quote
// markers, bullets, ordered list numbers).
std::string_view LineContent(std::string_view line);

// Whether a paragraph line may be parsed in pieces: it holds none of what
// links, autolinks, entities, escapes, raw HTML, table cells, shortcodes or
// control sequences are made of, so only emphasis and code spans can reach
// across a space.
bool PieceableLine(std::string_view line);

// Where the next piece of a pieceable line ends, at or after from: a single
// space between two non-blank characters, the second of which cannot start
// a block. npos when there is none.
size_t NextPieceCut(std::string_view line, size_t from);

// RenderMarkdown with other limits, so that the cuts can be checked on small
// texts: the rendering must not depend on them.
std::string RenderMarkdownWith(std::string_view markdown, int width, const MarkdownStyle& style,
                               const SegmentLimits& limits);

}  // namespace mivra::term::md

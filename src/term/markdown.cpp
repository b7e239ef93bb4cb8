#include "term/markdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <optional>
#include <vector>

#include "base/text.h"
#include "term/ansi.h"
#include "term/cut.h"
#include "term/layout.h"
#include "term/highlight_code.h"
#include "term/markdown_arena.h"
#include "term/markdown_bytes.h"
#include "term/markdown_guard.h"
#include "term/markdown_inline.h"
#include "term/markdown_segments.h"
#include "term/markdown_stream.h"
#include "term/markdown_table.h"
#include "term/markdown_tree.h"
#include "term/style.h"
#include "term/width.h"
#include "term/wrap.h"

namespace mivra::term {
namespace {

using md::Literal;
using md::TypeName;

// Quotes and list items deeper than this are rendered flat, as part of the
// deepest one shown: each level narrows the text and adds to every line, so
// depth must not grow with the input.
using md::kMaxNesting;

constexpr size_t kOutputPerInputByte = 4;

// A container block being rendered: the document, a quote, a list or an item.
struct Frame {
  enum class Kind { kDocument, kQuote, kList, kItem };
  cmark_node* node = nullptr;
  Kind kind = Kind::kDocument;
  int width = 1;       // cells for the children
  bool tight = false;  // children without blank lines between them
  std::string first;   // put before the frame's first line
  std::string rest;    // put before every later line
  size_t lines = 0;    // lines written so far
  bool blank_due = false;  // a blank line goes before the next line written
  int number = 0;      // a list's next item number
};

// text parsed in the calling thread's current arena; nullptr when it ran out
// of memory. owner, when given, holds text and is emptied as soon as the
// parser has its own copy, so that the heap can hand its memory on to the
// rendering.
cmark_node* parseDocument(std::string_view text, std::string* owner = nullptr) {
  cmark_parser* parser = cmark_parser_new_with_mem(CMARK_OPT_DEFAULT, md::ParseArena::Mem());
  for (const char* ext : {"table", "strikethrough", "autolink", "tasklist"}) {
    // Autolinking walks the whole tree twice after the parse, for nothing
    // in a text that holds none of what it looks for.
    if (std::string_view(ext) == "autolink" && !md::MayHoldAutolinks(text)) continue;
    if (cmark_syntax_extension* e = cmark_find_syntax_extension(ext)) cmark_parser_attach_syntax_extension(parser, e);
  }
  cmark_parser_feed(parser, text.data(), text.size());
  if (owner) std::string().swap(*owner);
  return cmark_parser_finish(parser);
}

// Emphasis, strikethrough and code span openers; with brackets and angle
// brackets, what a link or raw HTML may still close.
constexpr md::ByteSet kInlineOpeners("*_~`");
constexpr md::ByteSet kInlineOrLinkOpeners("*_~`[]<");

// Whether the parse of a piece of a line left no emphasis, strikethrough or
// code span opener unmatched (nor any of the other characters given): only
// then can nothing after the piece pair up with something in it. The piece
// is one paragraph, so every delimiter character left in its text is one
// that found no partner.
bool closedWithin(cmark_node* doc, const md::ByteSet& open_chars = kInlineOpeners) {
  cmark_node* para = cmark_node_first_child(doc);
  if (!para || cmark_node_next(para) || cmark_node_get_type(para) != CMARK_NODE_PARAGRAPH) return false;
  bool closed = true;
  md::WalkTree(
      para,
      [&](cmark_node* n) {
        if (cmark_node_get_type(n) == CMARK_NODE_TEXT && open_chars.FindIn(Literal(n)) != std::string_view::npos)
          closed = false;
        return closed;
      },
      [](cmark_node*) {});
  return closed;
}

// Renders one document, parsed whole or segment by segment, into lines,
// walking each tree without recursion. Owned by RenderMarkdown's stack.
class BlockRenderer {
 public:
  // size_hint: the bytes of the Markdown. Working buffers come from arena.
  // The blocks continue a document whose earlier blocks left from.
  BlockRenderer(const MarkdownStyle& s, int width, size_t size_hint, md::ParseArena& arena, const md::RenderState& from,
                size_t code_chunk)
      : s_(s), any_line_(from.any_line), inline_(arena), chunk_bytes_(code_chunk) {
    Frame doc;
    doc.width = width;
    doc.lines = from.lines;
    frames_.push_back(std::move(doc));
    highlight_.bytes = from.highlight_bytes;
    continues_ = from.continues;
    seed_ = from.seed;
    if (continues_ == md::RenderState::Continues::kCode) code_chunk_ = from.code_chunk;
    // A rendering can be a few times its Markdown (every style switch is an
    // escape sequence), and room never written costs no memory, where
    // growing would copy it all.
    md::ReserveAdvised(out_, kOutputPerInputByte * size_hint);
  }

  // Renders the blocks of text after those rendered so far, as if they
  // continued one document; owner as for parseDocument. False when the
  // parser ran out of memory.
  // first_line: the line of the whole text text begins on, counted from 1,
  // for the blocks noted; 0 notes none.
  bool Blocks(std::string_view text, std::string* owner = nullptr, size_t first_line = 0) {
    md::ParseArena parse;
    cmark_node* doc = parseDocument(text, owner);
    if (!doc) return false;
    frames_.front().node = doc;
    note_base_ = first_line;
    md::WalkTree(
        doc, [this](cmark_node* n) { return enter(n); }, [this](cmark_node* n) { leave(n); });
    note_base_ = 0;
    // Brackets and angle brackets too: a link or raw HTML may close later.
    paragraph_closed_ = closedWithin(doc, kInlineOrLinkOpeners);
    return true;
  }

  bool Paragraph(std::string_view line, size_t piece);
  bool Table(std::string_view table, size_t piece);

  // Notes that a top-level block starts here, on line (from 1) of the whole
  // text: the last one noted is where a later render may start again.
  // Only blocks that start on a whole line are noted: a line still arriving
  // may yet turn out to continue the block before (a lone "|" that becomes
  // a table row).
  void NoteBlock(size_t line) {
    if (line <= whole_lines_) last_block_ = md::RenderCheckpoint{line, out_.size(), state()};
  }
  // The lines of the whole text that have their line ending.
  void SetWholeLines(size_t lines) { whole_lines_ = lines; }
  const std::optional<md::RenderCheckpoint>& LastBlock() const { return last_block_; }

  std::string Finish() { return std::move(out_); }
  md::RenderState State() const {
    md::RenderState st;
    st.lines = frames_.front().lines;
    st.any_line = any_line_;
    st.highlight_bytes = highlight_.bytes;
    return st;
  }
  bool CodeSettled() const { return code_settled_; }
  const std::optional<md::PartialRender::CodeHead>& CodeHead() const { return code_head_; }
  bool ParagraphClosed() const { return paragraph_closed_; }

 private:
  md::RenderState state() const { return State(); }
  void noteTopLevel(cmark_node* n);

  bool enter(cmark_node* n);
  void leave(cmark_node* n);
  void pushContainer(cmark_node* n);
  void leaf(cmark_node* n, int width);
  void codeBlock(cmark_node* n, int width);
  const std::string& rule(int width);
  void writeText(std::string_view text);
  void writeLine(std::string_view text);

  const MarkdownStyle& s_;
  std::vector<Frame> frames_;
  int nesting_ = 0;  // quotes and items among frames_
  std::string out_;
  bool any_line_ = false;
  md::HighlightBudget highlight_ = md::HighlightBudget::Fresh();
  md::InlineRenderer inlines_{s_};
  md::ArenaText inline_;  // a block's inlines before wrapping, or a table's cells
  int rule_width_ = 0;  // of rule_, 0 before the first rule
  std::string rule_;
  size_t note_base_ = 0;  // the line Blocks' text begins on; 0 while no blocks are noted
  size_t whole_lines_ = 0;
  std::optional<md::RenderCheckpoint> last_block_;
  md::RenderState::Continues continues_;  // until the first block is entered
  std::string seed_;             // for the first paragraph, when it continues one
  bool plain_code_ = false;      // the next code block continues one already highlighted
  bool code_settled_ = false;    // of the last code block
  size_t chunk_bytes_;           // of highlighting
  size_t code_chunk_ = 0;        // the next code block goes on highlighting from here (see RenderState)
  std::optional<md::PartialRender::CodeHead> code_head_;  // of the last code block
  bool paragraph_closed_ = false;  // the last text parsed by Blocks
};

// Blocks of the document itself are closed once a later one starts, and the
// parser never reopens them. A block whose lines the parser reports out of
// order with the one before is not a place to start again: a paragraph
// whose last line became a table's header keeps no lines of its own, and
// the table takes its first.
void BlockRenderer::noteTopLevel(cmark_node* n) {
  auto linesOf = [](cmark_node* b) { return std::pair(cmark_node_get_start_line(b), cmark_node_get_end_line(b)); };
  auto [start, end] = linesOf(n);
  bool ordered = start >= 1 && end >= start;
  if (cmark_node* prev = cmark_node_previous(n)) {
    auto [prev_start, prev_end] = linesOf(prev);
    ordered = ordered && prev_start >= 1 && prev_end >= prev_start && prev_end < start;
  }
  if (!ordered) {
    last_block_.reset();
    return;
  }
  NoteBlock(note_base_ + static_cast<size_t>(start) - 1);
}

// A new block starts in the innermost frame: after earlier blocks that wrote
// lines, a loose frame puts a blank line before this block's first line.
bool BlockRenderer::enter(cmark_node* n) {
  if (note_base_ != 0 && frames_.size() == 1 && cmark_node_parent(n) == frames_.front().node) noteTopLevel(n);
  Frame& f = frames_.back();
  f.blank_due = !f.tight && f.lines > 0;
  if (continues_ != md::RenderState::Continues::kNo) {
    const auto type = cmark_node_get_type(n);
    if (continues_ == md::RenderState::Continues::kCode && type == CMARK_NODE_CODE_BLOCK) {
      f.blank_due = false;
      plain_code_ = code_chunk_ == 0;
    } else if (continues_ == md::RenderState::Continues::kParagraph && type == CMARK_NODE_PARAGRAPH) {
      f.blank_due = false;
    } else {
      seed_.clear();
      code_chunk_ = 0;
    }
    continues_ = md::RenderState::Continues::kNo;
  }
  switch (cmark_node_get_type(n)) {
    case CMARK_NODE_BLOCK_QUOTE:
    case CMARK_NODE_LIST:
    case CMARK_NODE_ITEM:
      pushContainer(n);
      return true;
    case CMARK_NODE_PARAGRAPH:
    case CMARK_NODE_HEADING:
    case CMARK_NODE_CODE_BLOCK:
    case CMARK_NODE_HTML_BLOCK:
      leaf(n, f.width);
      return false;
    case CMARK_NODE_THEMATIC_BREAK:
      writeLine(rule(f.width));
      return false;
    default:
      break;
  }
  if (TypeName(n) == "table") {
    md::RenderTable(n, f.width, s_, inlines_, inline_, [this](std::string_view line) { writeLine(line); });
    return false;
  }
  return true;  // any other container: its blocks as if they were the parent's
}

// Pushes a frame for a quote, list or item unless the nesting is already at
// its limit; past it the node's blocks join the innermost frame.
void BlockRenderer::pushContainer(cmark_node* n) {
  Frame& parent = frames_.back();
  Frame f;
  f.node = n;
  f.width = parent.width;
  f.tight = parent.tight;
  if (cmark_node_get_type(n) == CMARK_NODE_LIST) {
    if (nesting_ >= kMaxNesting) return;
    f.kind = Frame::Kind::kList;
    f.tight = cmark_node_get_list_tight(n);
    f.number = cmark_node_get_list_start(n);
  } else if (cmark_node_get_type(n) == CMARK_NODE_BLOCK_QUOTE) {
    if (nesting_ >= kMaxNesting) return;
    f.kind = Frame::Kind::kQuote;
    f.width = std::max(parent.width - 2, 1);
    f.first = f.rest = Style().Foreground(s_.quote).Render("│") + " ";
  } else {
    if (parent.kind != Frame::Kind::kList || cmark_node_parent(n) != parent.node) return;
    f.kind = Frame::Kind::kItem;
    bool ordered = cmark_node_get_list_type(parent.node) == CMARK_ORDERED_LIST;
    f.first = ordered ? std::to_string(parent.number++) + ". " : "• ";
    if (TypeName(n) == "tasklist") f.first += cmark_gfm_extensions_get_tasklist_item_checked(n) ? "[✓] " : "[ ] ";
    int mw = StringWidth(f.first);
    f.rest.assign(static_cast<size_t>(mw), ' ');
    f.width = std::max(parent.width - mw, 1);
  }
  if (f.kind != Frame::Kind::kList) ++nesting_;
  frames_.push_back(std::move(f));
}

void BlockRenderer::leave(cmark_node* n) {
  Frame& f = frames_.back();
  if (f.node != n) return;  // a container rendered flat, or a leaf
  if (f.kind == Frame::Kind::kItem && f.lines == 0) writeLine("");  // an empty item still shows its marker
  if (f.kind != Frame::Kind::kList) --nesting_;
  frames_.pop_back();
}

void BlockRenderer::leaf(cmark_node* n, int width) {
  switch (cmark_node_get_type(n)) {
    case CMARK_NODE_PARAGRAPH:
      inline_.Clear();
      if (!seed_.empty()) {
        inline_.Append(seed_);
        seed_.clear();
      }
      inlines_.Render(n, inline_);
      writeText(Wrap(inline_.View(), width, s_.mark_breaks));
      break;
    case CMARK_NODE_HEADING: {
      int level = cmark_node_get_heading_level(n);
      inline_.Clear();
      inline_.Append(static_cast<size_t>(level), '#');
      inline_.Append(" ");
      inlines_.Render(n, inline_);
      writeText(Style().Bold().Foreground(s_.heading).Render(Wrap(inline_.View(), width, s_.mark_breaks)));
      break;
    }
    case CMARK_NODE_CODE_BLOCK:
      codeBlock(n, width);
      break;
    case CMARK_NODE_HTML_BLOCK:
      writeText(Wrap(Strip(Literal(n)), width, s_.mark_breaks));
      break;
    default:
      break;
  }
}

void BlockRenderer::codeBlock(cmark_node* n, int width) {
  std::string code(Literal(n));
  while (!code.empty() && code.back() == '\n') code.pop_back();
  std::string expanded = base::ReplaceAll(code, "\t", "    ");
  const char* info = cmark_node_get_fence_info(n);
  std::string lang = info ? info : "";
  lang = lang.substr(0, lang.find_first_of(" \t{"));
  int inner = std::max(width - 2, 1);
  std::string stripped = Strip(expanded);
  const size_t before = std::exchange(code_chunk_, 0);
  code_settled_ = md::HighlightSettled(before + stripped.size(), lang, highlight_);
  code_head_.reset();
  const size_t budget_before = highlight_.bytes;
  size_t open = 0;       // where the last chunk of highlighting starts
  size_t open_line = 0;  // its line
  if (plain_code_) {
    plain_code_ = false;
  } else {
    md::HighlightedCode h = md::HighlightStripped(stripped, before, lang, s_, highlight_, chunk_bytes_);
    // Lines are counted in the code as the text has them: none may have
    // been lost with a control sequence.
    if (h.open > 0 && frames_.size() == 1 && std::count(expanded.begin(), expanded.end(), '\n') ==
                                                 std::count(stripped.begin(), stripped.end(), '\n')) {
      open = h.open;
      open_line = static_cast<size_t>(std::count(stripped.begin(), stripped.begin() + h.open, '\n'));
    }
    stripped = std::move(h.text);
  }
  size_t line_index = 0;
  for (auto& line : SplitLines(stripped)) {
    if (line_index++ == open_line && open_line > 0) {
      md::RenderState st = state();
      st.highlight_bytes = budget_before;
      st.continues = md::RenderState::Continues::kCode;
      st.code_chunk = before + open;
      code_head_ = md::PartialRender::CodeHead{open_line, out_.size(), st};
    }
    for (auto& row : CutRows(line, inner, s_.mark_breaks)) writeLine("  " + row);
  }
}

// Rules of one width are all alike, and a document may hold many of them.
const std::string& BlockRenderer::rule(int width) {
  if (width != rule_width_) {
    std::string line;
    line.reserve(3 * static_cast<size_t>(width));
    for (int i = 0; i < width; ++i) line += "─";
    rule_ = Style().Foreground(s_.rule).Render(line);
    rule_width_ = width;
  }
  return rule_;
}

// Writes each line of text, as SplitLines would cut it.
void BlockRenderer::writeText(std::string_view text) {
  for (size_t start = 0;;) {
    size_t nl = text.find('\n', start);
    writeLine(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) return;
    start = nl + 1;
  }
}

// Writes one line of the innermost frame with every frame's prefix, after
// the blank lines that frames owe between their blocks (outermost first; a
// blank line carries the prefixes of its frame and the frames around it).
void BlockRenderer::writeLine(std::string_view text) {
  auto emit = [this](size_t depth, std::string_view body) {
    if (any_line_) md::AppendGrowing(out_, "\n");
    any_line_ = true;
    for (size_t i = 0; i <= depth; ++i) {
      Frame& f = frames_[i];
      md::AppendGrowing(out_, f.lines == 0 ? f.first : f.rest);
      ++f.lines;
    }
    md::AppendGrowing(out_, body);
  };
  for (size_t i = 0; i < frames_.size(); ++i) {
    if (!frames_[i].blank_due) continue;
    frames_[i].blank_due = false;
    emit(i, "");
  }
  emit(frames_.size() - 1, text);
}

// A line that is a paragraph of its own, parsed in pieces cut at spaces so
// that no tree of the whole line is ever built: the pieces' inlines are
// written one after the other, with the space of each cut between them, and
// wrapped together as the paragraph's would be. A piece whose openers might
// pair with what follows is not cut there: it is parsed again, longer, and
// after a few tries the rest of the line is taken whole.
bool BlockRenderer::Paragraph(std::string_view line, size_t piece) {
  constexpr int kMaxTries = 3;
  Frame& f = frames_.back();
  f.blank_due = !f.tight && f.lines > 0;
  inline_.Clear();
  size_t start = 0;
  size_t length = piece;
  for (int tries = 0;;) {
    size_t cut = tries < kMaxTries && length < line.size() - start ? md::NextPieceCut(line, start + length)
                                                                    : std::string_view::npos;
    bool last = cut == std::string_view::npos;
    std::string_view text = line.substr(start, last ? std::string_view::npos : cut - start);
    md::ParseArena parse;
    cmark_node* doc = parseDocument(text);
    if (!doc) return false;
    if (!last && !closedWithin(doc)) {
      ++tries;
      length *= 2;
      continue;
    }
    if (cmark_node* para = cmark_node_first_child(doc)) inlines_.Render(para, inline_);
    if (last) break;
    inline_.Append(" ");  // the cut's space, unstyled: nothing was open across it
    start = cut + 1;
  }
  writeText(Wrap(inline_.View(), f.width, s_.mark_breaks));
  return true;
}

// The lines of text, the last one counted without a line feed.
size_t lineCount(std::string_view text) {
  if (text.empty()) return 0;
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + (text.back() == '\n' ? 0 : 1);
}

// Whether doc is one table of rows rows, header included.
bool tableOf(cmark_node* doc, size_t rows) {
  cmark_node* t = cmark_node_first_child(doc);
  if (!t || cmark_node_next(t) || TypeName(t) != "table") return false;
  for (cmark_node* r = cmark_node_first_child(t); r; r = cmark_node_next(r)) {
    if (rows-- == 0) return false;
  }
  return rows == 0;
}

// A table whose lines all begin with a pipe, parsed a piece of its rows at
// a time after its header and delimiter row: a table's rows are read line
// by line, each alone, so every piece's rows are the rows the whole would
// have. Should a piece come out as anything but a table of all its lines,
// the table is parsed whole after all.
bool BlockRenderer::Table(std::string_view table, size_t piece) {
  size_t second = table.find('\n') + 1;
  size_t rows = std::min(table.find('\n', second), table.size() - 1) + 1;
  std::string_view head = table.substr(0, rows);
  Frame& f = frames_.back();
  f.blank_due = !f.tight && f.lines > 0;
  md::TableCells cells(inline_, f.width);
  std::string text;
  // The first piece is parsed even when it holds no rows; a table of a
  // header and delimiter row alone would otherwise never leave the loop.
  for (size_t pos = rows, pieces = 0; pieces == 0 || pos < table.size(); ++pieces) {
    size_t end = table.size();
    if (pos + piece < table.size()) end = std::min(table.find('\n', pos + piece), table.size() - 1) + 1;
    text.assign(head);
    text.append(table.substr(pos, end - pos));
    md::ParseArena parse;
    cmark_node* doc = parseDocument(text);
    if (!doc) return false;
    if (!tableOf(doc, lineCount(text) - 1)) return Blocks(table);  // noted as one block by the caller
    cells.Add(cmark_node_first_child(doc), inlines_, pieces != 0);
    pos = end;
  }
  cells.Write(s_, [this](std::string_view line) { writeLine(line); });
  return true;
}

}  // namespace

std::string RenderMarkdown(std::string_view markdown, int width, const MarkdownStyle& style) {
  return md::RenderMarkdownWith(markdown, width, style, md::SegmentLimits());
}

namespace md {

RenderState RenderState::Fresh() {
  RenderState st;
  st.highlight_bytes = HighlightBudget::Fresh().bytes;
  return st;
}

size_t LineEnds(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++n;
  }
  return n;
}

size_t LineStart(std::string_view text, size_t line) {
  size_t i = 0;
  for (size_t at = 1; at < line && i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++at;
  }
  return i;
}

std::string RenderMarkdownWith(std::string_view markdown, int width, const MarkdownStyle& style,
                               const SegmentLimits& limits) {
  PartialRender r = RenderFrom(markdown, width, style, limits, RenderState::Fresh(), NoteBlocks::kNo);
  if (!r.ok) return Strip(markdown);
  return std::move(r.out);
}

PartialRender RenderFrom(std::string_view markdown, int width, const MarkdownStyle& style,
                         const SegmentLimits& limits, const RenderState& from, NoteBlocks notes) {
  static std::once_flag once;
  std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
  width = std::max(width, 1);
  // The renderer's working buffers live in this arena; each segment's parser
  // and tree in an arena of its own within it, whose memory the next segment
  // takes over.
  ParseArena arena;
  Guarded guarded = GuardMarkdown(markdown, from.held_stand_ins);
  std::string_view text = guarded.changed ? std::string_view(guarded.text) : markdown;
  BlockRenderer renderer(style, width, markdown.size(), arena, from, limits.code_chunk);
  // A continuation is short, and its first block must be parsed as such.
  std::vector<Segment> segments = from.continues == RenderState::Continues::kNo
                                      ? SplitSegments(text, limits)
                                      : std::vector<Segment>{{Segment::Kind::kBlocks, text}};
  const bool noting = notes == NoteBlocks::kYes;
  if (noting) renderer.SetWholeLines(LineEnds(text));
  size_t line = 1;  // the line the segment begins on
  size_t counted = 0;  // the bytes of text line already counts
  PartialRender r;
  for (const Segment& seg : segments) {
    if (noting) {
      size_t at = static_cast<size_t>(seg.text.data() - text.data());
      line += LineEnds(text.substr(counted, at - counted));
      counted = at;
    }
    bool ok = false;
    switch (seg.kind) {
      case Segment::Kind::kBlocks:
        // A text parsed whole is not needed after the parser has copied it.
        ok = renderer.Blocks(seg.text, segments.size() == 1 && !noting ? &guarded.text : nullptr, noting ? line : 0);
        break;
      case Segment::Kind::kParagraph:
        if (noting) renderer.NoteBlock(line);
        ok = renderer.Paragraph(seg.text, limits.piece);
        break;
      case Segment::Kind::kTable:
        if (noting) renderer.NoteBlock(line);
        ok = renderer.Table(seg.text, limits.piece);
        break;
    }
    if (!ok) return r;
  }
  r.ok = true;
  r.end = renderer.State();
  r.end.held_stand_ins = from.held_stand_ins;
  r.code_settled = renderer.CodeSettled();
  // Restoring stand-ins would move the offsets in the rendering.
  if (!guarded.stand_ins) r.code_head = renderer.CodeHead();
  r.paragraph_closed = segments.size() == 1 && segments[0].kind == Segment::Kind::kBlocks && renderer.ParagraphClosed();
  r.out = renderer.Finish();
  if (const auto& last = renderer.LastBlock()) {
    r.last = *last;
    r.last->offset = LineStart(markdown, last->offset);
    r.last->state.held_stand_ins = from.held_stand_ins || HoldsStandIns(markdown.substr(0, r.last->offset));
    if (guarded.stand_ins) {
      // Restored apart, so that the rendering before the block keeps its
      // length in restored bytes.
      std::string before = RestoreMarkdown(r.out.substr(0, last->out_size));
      r.last->out_size = before.size();
      before += RestoreMarkdown(r.out.substr(last->out_size));
      r.out = std::move(before);
    }
  } else if (guarded.stand_ins) {
    r.out = RestoreMarkdown(std::move(r.out));
  }
  return r;
}

}  // namespace md

}  // namespace mivra::term

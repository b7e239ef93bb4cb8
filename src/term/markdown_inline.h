#pragma once
// The inline content of one Markdown block (emphasis, links, code spans, …)
// as styled text. Internal to the Markdown renderer.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/markdown.h"
#include "term/markdown_arena.h"

struct cmark_node;

namespace mivra::term::md {

// The attributes in force over a run of text.
struct Attrs {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  int fg = -1;

  bool operator==(const Attrs&) const = default;
  bool Plain() const { return *this == Attrs(); }
  // True when going from had to this only adds attributes (a colour may
  // change), so the change can be written without a reset.
  bool Extends(const Attrs& had) const {
    return (bold || !had.bold) && (italic || !had.italic) && (underline || !had.underline) &&
           (strike || !had.strike) && (fg >= 0 || had.fg < 0);
  }
  // The SGR sequence that turns had into this, given Extends(had).
  std::string AddedSgr(const Attrs& had) const;
};

// The escape sequences of one render's inline styles, each built once: a
// document uses few styles and switches between them often, block after
// block and cell after cell.
class InlineStyles {
 public:
  // Whether the terminal's profile can show colour fg.
  bool Shown(int fg);
  // The sequence that goes from had to want.
  const std::string& Transition(const Attrs& had, const Attrs& want);

 private:
  struct Switch {
    Attrs had, want;
    std::string sgr;
  };
  static constexpr size_t kMaxSwitches = 16;

  std::vector<std::pair<int, bool>> shown_;
  std::vector<Switch> switches_;
};

// Renders the inline content of blocks (emphasis, links, code spans, …) as
// styled text, one block or table cell at a time. One serves a whole
// document, so its buffers and built styles are made once rather than for
// every cell of a table. Owned by one render.
class InlineRenderer {
 public:
  explicit InlineRenderer(const MarkdownStyle& style) : s_(style) {}

  // Appends the inlines under parent to out as one styled string; hard line
  // breaks become line feeds. Text is stripped of control sequences. Time
  // and output are linear in the inlines however deeply they nest: styles
  // are written only where they change, never re-applied to text already
  // written.
  void Render(cmark_node* parent, ArenaText& out);

 private:
  // An inline node being rendered, with what its end needs.
  struct Open {
    cmark_node* node;
    Attrs attrs;         // for the node's content
    size_t plain_start;  // where the node's text starts in plain_
    bool image;          // content styled as the image's description, nothing inside
  };
  enum class Kind { kStyled, kImageDescription };

  void enter(cmark_node* n);
  void leave(cmark_node* n);
  void push(cmark_node* n, Attrs a, Kind kind = Kind::kStyled);
  void closeLink(const Open& link);
  void text(std::string_view text, Attrs want);
  void lineBreak();
  void close();
  void record(bool on);

  const MarkdownStyle& s_;
  InlineStyles styles_;
  std::vector<Open> stack_;
  ArenaText* out_ = nullptr;  // of the block being rendered
  Attrs written_;               // in force at the end of *out_
  // The text written inside links, without styles, kept only while some
  // link records: a long paragraph is not copied for nothing.
  std::string plain_;
  int recording_ = 0;
};

}  // namespace mivra::term::md

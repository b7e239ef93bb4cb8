#pragma once
// The inline content of one Markdown block (emphasis, links, code spans, …)
// as styled text. Internal to the Markdown renderer.

#include <string>
#include <utility>
#include <vector>

#include "term/markdown.h"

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

// The inlines under parent rendered as one styled string; hard line breaks
// become line feeds. Text is stripped of control sequences. Time and output
// are linear in the inlines however deeply they nest: styles are written only
// where they change, never re-applied to text already written.
std::string RenderInlines(cmark_node* parent, const MarkdownStyle& style, InlineStyles& styles);

}  // namespace mivra::term::md

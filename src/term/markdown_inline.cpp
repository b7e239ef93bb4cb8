#include "term/markdown_inline.h"

#include <cmark-gfm.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "term/ansi.h"
#include "term/markdown_tree.h"
#include "term/style.h"

namespace mivra::term::md {
namespace {

// An inline node being rendered, with what its end needs.
struct Open {
  cmark_node* node;
  Attrs attrs;         // for the node's content
  size_t plain_start;  // where the node's text starts in the plain copy
  bool image;          // content styled as the image's description, nothing inside
};

// Writes text under changing attributes; owned by one RenderInlines call.
class InlineWriter {
 public:
  explicit InlineWriter(InlineStyles& styles) : styles_(styles) {}

  void Text(std::string_view text, Attrs want) {
    if (text.empty()) return;
    // A colour the terminal's profile cannot show is no change of style.
    if (want.fg >= 0 && !styles_.Shown(want.fg)) want.fg = -1;
    if (want != written_) {
      out_ += styles_.Transition(written_, want);
      written_ = want;
    }
    out_ += text;
    if (recording_ > 0) plain_ += text;
  }

  // A line feed; styles are closed before it and re-opened after it, so each
  // line stands on its own once the block is wrapped and prefixed.
  void Break() {
    Close();
    out_ += '\n';
    if (recording_ > 0) plain_ += '\n';
  }

  std::string Finish() {
    Close();
    return std::move(out_);
  }

  // The text written since a mark, without styles, kept only while some
  // caller records: a long paragraph is not copied for nothing.
  void Record(bool on) {
    recording_ += on ? 1 : -1;
    if (recording_ == 0) plain_.clear();
  }
  size_t Mark() const { return plain_.size(); }
  std::string_view PlainSince(size_t mark) const { return std::string_view(plain_).substr(mark); }

 private:
  void Close() {
    if (!written_.Plain()) out_ += kReset;
    written_ = Attrs();
  }

  InlineStyles& styles_;
  std::string out_;
  std::string plain_;
  int recording_ = 0;
  Attrs written_;
};

class InlineRenderer {
 public:
  InlineRenderer(const MarkdownStyle& s, InlineStyles& styles) : s_(s), w_(styles) {}

  std::string Render(cmark_node* parent) {
    stack_.reserve(16);
    stack_.push_back({parent, Attrs(), 0, false});
    WalkTree(
        parent,
        [this](cmark_node* n) {
          enter(n);
          return true;
        },
        [this](cmark_node* n) { leave(n); });
    return w_.Finish();
  }

 private:
  void enter(cmark_node* n);
  void leave(cmark_node* n);
  enum class Kind { kStyled, kImageDescription };
  void push(cmark_node* n, Attrs a, Kind kind = Kind::kStyled) {
    const Open& top = stack_.back();
    if (top.image) a = top.attrs;  // a description is shown without its own styles
    stack_.push_back({n, a, w_.Mark(), kind == Kind::kImageDescription || top.image});
  }
  void closeLink(const Open& link);

  const MarkdownStyle& s_;
  InlineWriter w_;
  std::vector<Open> stack_;
};

void InlineRenderer::enter(cmark_node* n) {
  Attrs a = stack_.back().attrs;
  switch (cmark_node_get_type(n)) {
    case CMARK_NODE_TEXT: {
      std::string text = Strip(Literal(n));
      if (text.find(':') != std::string::npos) text = ReplaceEmojiShortcodes(text);
      w_.Text(text, a);
      break;
    }
    case CMARK_NODE_SOFTBREAK:
      w_.Text(" ", a);
      break;
    case CMARK_NODE_LINEBREAK:
      w_.Break();
      break;
    case CMARK_NODE_CODE:
      if (!stack_.back().image) a.fg = s_.code;
      w_.Text(Strip(Literal(n)), a);
      break;
    case CMARK_NODE_HTML_INLINE:
      w_.Text(Strip(Literal(n)), a);
      break;
    case CMARK_NODE_EMPH:
      a.italic = true;
      push(n, a);
      return;
    case CMARK_NODE_STRONG:
      a.bold = true;
      push(n, a);
      return;
    case CMARK_NODE_LINK:
      a.underline = true;
      a.fg = s_.link;
      w_.Record(true);
      push(n, a);
      return;
    case CMARK_NODE_IMAGE:
      a.fg = s_.muted;
      push(n, a, Kind::kImageDescription);
      w_.Text("[image: ", stack_.back().attrs);
      return;
    default:
      if (TypeName(n) == "strikethrough") a.strike = true;
      push(n, a);
      return;
  }
  push(n, a);  // a leaf: left again at once
}

void InlineRenderer::leave(cmark_node* n) {
  Open done = stack_.back();
  stack_.pop_back();
  if (cmark_node_get_type(n) == CMARK_NODE_IMAGE) {
    w_.Text("] (" + Strip(Url(n)) + ")", done.attrs);
  } else if (cmark_node_get_type(n) == CMARK_NODE_LINK) {
    closeLink(done);
    w_.Record(false);
  }
}

// A link whose target differs from its text is followed by the target.
void InlineRenderer::closeLink(const Open& link) {
  std::string url = Strip(Url(link.node));
  std::string_view text = w_.PlainSince(link.plain_start);
  if (url.empty() || text == url) return;
  if (url.size() == text.size() + 7 && url.starts_with("mailto:") && url.substr(7) == text) return;
  Attrs outer = stack_.back().attrs;
  w_.Text(" ", outer);
  Attrs muted = outer;
  muted.fg = s_.muted;
  if (link.image) muted = link.attrs;
  w_.Text("(" + url + ")", muted);
}

}  // namespace

std::string Attrs::AddedSgr(const Attrs& had) const {
  return Style()
      .Bold(bold && !had.bold)
      .Italic(italic && !had.italic)
      .Underline(underline && !had.underline)
      .Strikethrough(strike && !had.strike)
      .Foreground(fg != had.fg ? fg : -1)
      .Sgr();
}

bool InlineStyles::Shown(int fg) {
  for (const auto& [colour, yes] : shown_) {
    if (colour == fg) return yes;
  }
  bool yes = !Style().Foreground(fg).Sgr().empty();
  shown_.emplace_back(fg, yes);
  return yes;
}

const std::string& InlineStyles::Transition(const Attrs& had, const Attrs& want) {
  for (const Switch& s : switches_) {
    if (s.had == had && s.want == want) return s.sgr;
  }
  std::string sgr = want.Extends(had) ? want.AddedSgr(had) : std::string(kReset) + want.AddedSgr(Attrs());
  if (switches_.size() >= kMaxSwitches) switches_.erase(switches_.begin());
  switches_.push_back({had, want, std::move(sgr)});
  return switches_.back().sgr;
}

std::string RenderInlines(cmark_node* parent, const MarkdownStyle& style, InlineStyles& styles) {
  return InlineRenderer(style, styles).Render(parent);
}

}  // namespace mivra::term::md

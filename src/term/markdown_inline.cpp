/*
 * Renders the inline nodes under a cmark node as styled terminal text, appended to an arena
 * buffer. Entering a node derives its attributes from the top of a stack and pushes them; leaving
 * it pops them and writes what follows a link or image. Text is written by comparing the wanted
 * style with the one last written and emitting only the switch between them. While a link is open
 * its visible text is also recorded, so a target that merely repeats it can be left out.
 */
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

void InlineRenderer::Render(cmark_node* parent, ArenaText& out) {
  out_ = &out;
  written_ = Attrs();
  stack_.clear();
  // Each enter pushes one entry and each leave pops one, so this one stays at the bottom and
  // stack_.back() is valid even after the outermost node is popped.
  stack_.push_back({parent, Attrs(), 0, false});
  WalkTree(
      parent,
      [this](cmark_node* n) {
        enter(n);
        return true;
      },
      [this](cmark_node* n) { leave(n); });
  close();
  out_ = nullptr;
}

void InlineRenderer::text(std::string_view text, Attrs want) {
  if (text.empty()) return;
  // A colour the terminal's profile cannot show is no change of style.
  if (want.fg >= 0 && !styles_.Shown(want.fg)) want.fg = -1;
  if (want != written_) {
    out_->Append(styles_.Transition(written_, want));
    written_ = want;
  }
  out_->Append(text);
  if (recording_ > 0) plain_ += text;
}

// A line feed; styles are closed before it and re-opened after it, so each
// line stands on its own once the block is wrapped and prefixed.
void InlineRenderer::lineBreak() {
  close();
  out_->Append("\n");
  if (recording_ > 0) plain_ += '\n';
}

void InlineRenderer::close() {
  if (!written_.Plain()) out_->Append(kReset);
  written_ = Attrs();
}

// A count, not a flag: an image inside a link may hold another link, and plain_ must last until
// the outermost one closes.
void InlineRenderer::record(bool on) {
  recording_ += on ? 1 : -1;
  if (recording_ == 0) plain_.clear();
}

void InlineRenderer::push(cmark_node* n, Attrs a, Kind kind) {
  const Open& top = stack_.back();
  if (top.image) a = top.attrs;  // a description is shown without its own styles
  stack_.push_back({n, a, plain_.size(), kind == Kind::kImageDescription || top.image});
}

void InlineRenderer::enter(cmark_node* n) {
  Attrs a = stack_.back().attrs;
  switch (cmark_node_get_type(n)) {
    case CMARK_NODE_TEXT: {
      std::string text = Strip(Literal(n));
      if (text.find(':') != std::string::npos) text = ReplaceEmojiShortcodes(text);
      this->text(text, a);
      break;
    }
    case CMARK_NODE_SOFTBREAK:
      text(" ", a);
      break;
    case CMARK_NODE_LINEBREAK:
      lineBreak();
      break;
    case CMARK_NODE_CODE:
      if (!stack_.back().image) a.fg = s_.code;
      text(Strip(Literal(n)), a);
      break;
    case CMARK_NODE_HTML_INLINE:
      text(Strip(Literal(n)), a);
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
      record(true);
      push(n, a);
      return;
    case CMARK_NODE_IMAGE:
      a.fg = s_.muted;
      // Pushed before the label is written, so the label takes the attributes push settled on: in
      // a nested image, those of the outer one.
      push(n, a, Kind::kImageDescription);
      text("[image: ", stack_.back().attrs);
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
    text("] (" + Strip(Url(n)) + ")", done.attrs);
  } else if (cmark_node_get_type(n) == CMARK_NODE_LINK) {
    // Has to come before record(false), which may clear the recorded text compared here.
    closeLink(done);
    record(false);
  }
}

// A link whose target differs from its text is followed by the target.
void InlineRenderer::closeLink(const Open& link) {
  std::string url = Strip(Url(link.node));
  // A view into plain_, which text() may grow, so it must not be read after the first text() call
  // below.
  std::string_view shown = std::string_view(plain_).substr(link.plain_start);
  if (url.empty() || shown == url) return;
  // "mailto:" is 7 bytes, so 9 bytes of shown text can only match a 16-byte url.
  if (url.size() == shown.size() + 7 && url.starts_with("mailto:") && url.substr(7) == shown) return;
  Attrs outer = stack_.back().attrs;
  text(" ", outer);
  Attrs muted = outer;
  muted.fg = s_.muted;
  if (link.image) muted = link.attrs;
  text("(" + url + ")", muted);
}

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
  // AddedSgr can only switch things on. Going from bold and italic to bold alone therefore takes a
  // reset, then bold again.
  std::string sgr = want.Extends(had) ? want.AddedSgr(had) : std::string(kReset) + want.AddedSgr(Attrs());
  // Drops the oldest entry to keep the search short; a returned reference is good only until the
  // next call.
  if (switches_.size() >= kMaxSwitches) switches_.erase(switches_.begin());
  switches_.push_back({had, want, std::move(sgr)});
  return switches_.back().sgr;
}

}  // namespace mivra::term::md

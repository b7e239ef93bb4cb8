#pragma once
// Styling and boxes: colours and attributes, a border, padding, and a fixed
// total size. A Style is a small value; build it, then Render text with it.

#include <string>
#include <string_view>

namespace mivra::term {

enum class BorderKind { kNone, kNormal, kRounded };

class Style {
 public:
  // Colours are ANSI-256 numbers; -1 is the terminal's default.
  Style& Foreground(int c) { fg_ = c; return *this; }
  Style& Background(int c) { bg_ = c; return *this; }
  Style& Bold(bool on = true) { bold_ = on; return *this; }
  Style& Faint(bool on = true) { faint_ = on; return *this; }
  Style& Italic(bool on = true) { italic_ = on; return *this; }
  Style& Underline(bool on = true) { underline_ = on; return *this; }
  Style& Reverse(bool on = true) { reverse_ = on; return *this; }
  Style& Strikethrough(bool on = true) { strike_ = on; return *this; }
  Style& Border(BorderKind k) { border_ = k; return *this; }
  Style& BorderForeground(int c) { border_fg_ = c; return *this; }
  Style& Padding(int vertical, int horizontal) { return Padding(vertical, horizontal, vertical, horizontal); }
  Style& Padding(int top, int right, int bottom, int left) {
    pad_top_ = top; pad_right_ = right; pad_bottom_ = bottom; pad_left_ = left;
    return *this;
  }
  // Total width and height in cells, border and padding included; 0 sizes
  // the block to its content. Content wider than the inner width is wrapped.
  Style& Width(int w) { width_ = w; return *this; }
  Style& Height(int h) { height_ = h; return *this; }
  // Wrapped lines carry Wrap's soft-break marks (for a copy of the text).
  Style& MarkBreaks(bool on = true) { mark_breaks_ = on; return *this; }

  // The opening SGR sequence of the colours and attributes ("" when plain).
  std::string Sgr() const;

  // Text styled and, when the style has a border, padding or a size, laid
  // out as a block whose every line is the block's width.
  std::string Render(std::string_view text) const;

  // Equal styles render any text alike: what was rendered with one is kept
  // while the style it would be rendered with now stays equal.
  bool operator==(const Style&) const = default;

 private:
  bool isBlock() const { return border_ != BorderKind::kNone || pad_top_ || pad_right_ || pad_bottom_ || pad_left_ || width_ || height_; }
  std::string styleLine(std::string_view line) const;

  int fg_ = -1, bg_ = -1, border_fg_ = -1;
  bool bold_ = false, faint_ = false, italic_ = false, underline_ = false, reverse_ = false, strike_ = false;
  BorderKind border_ = BorderKind::kNone;
  int pad_top_ = 0, pad_right_ = 0, pad_bottom_ = 0, pad_left_ = 0;
  int width_ = 0, height_ = 0;
  bool mark_breaks_ = false;
};

}  // namespace mivra::term

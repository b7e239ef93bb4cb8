/*
 * Turns text into styled terminal output along one of two paths. Without a border, padding or
 * size, Render puts the SGR sequence around each line and leaves its width alone. Otherwise it
 * builds a block from the inside out: text wrapped or measured to an inner width, then padding,
 * then height, then the border, each step relying on rows of equal width from the one before. Both
 * paths close the style at the end of each line, so a row can be moved or redrawn without its
 * neighbours.
 */
#include "term/style.h"

#include <vector>

#include "base/text.h"
#include "term/ansi.h"
#include "term/color.h"
#include "term/cut.h"
#include "term/layout.h"
#include "term/width.h"
#include "term/wrap.h"

namespace mivra::term {

// Joins all parameters into one sequence: bold and underline give ESC[1;4m. Empty parts are
// skipped because a terminal reads an empty parameter as 0, which is a reset.
std::string Style::Sgr() const {
  std::string p;
  auto add = [&](const std::string& x) {
    if (x.empty()) return;
    if (!p.empty()) p.push_back(';');
    p += x;
  };
  if (bold_) add("1");
  if (faint_) add("2");
  if (italic_) add("3");
  if (underline_) add("4");
  if (reverse_) add("7");
  if (strike_) add("9");
  add(ColorParams(fg_, ColorLayer::kForeground));
  add(ColorParams(bg_, ColorLayer::kBackground));
  return p.empty() ? "" : "\x1b[" + p + "m";
}

namespace {

// line opened with sgr and closed with a reset; inner resets would end the
// style early, so it is re-opened after each one.
void appendStyled(std::string& out, std::string_view line, const std::string& sgr) {
  // An empty line stays empty rather than becoming a pair of sequences around nothing.
  if (sgr.empty() || line.empty()) {
    out.append(line);
    return;
  }
  out.append(sgr);
  size_t start = 0;
  while (true) {
    size_t r = line.find(kReset, start);
    if (r == std::string_view::npos) break;
    // With S for sgr and R for the reset, "aRb" comes out as S a R S b R.
    out.append(line.substr(start, r + kReset.size() - start));
    out.append(sgr);
    start = r + kReset.size();
  }
  out.append(line.substr(start));
  out.append(kReset);
}

}  // namespace

std::string Style::styleLine(std::string_view line) const {
  std::string out;
  appendStyled(out, line, Sgr());
  return out;
}

std::string Style::Render(std::string_view text) const {
  if (!isBlock()) {
    const std::string sgr = Sgr();
    if (sgr.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size() + 2 * (sgr.size() + kReset.size()));
    for (size_t start = 0;;) {
      size_t nl = text.find('\n', start);
      appendStyled(out, text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start), sgr);
      if (nl == std::string_view::npos) return out;
      out.push_back('\n');
      start = nl + 1;
    }
  }
  int border = border_ == BorderKind::kNone ? 0 : 1;
  int inner = 0;
  std::string body(text);
  if (width_ > 0) {
    // A width of 20 with a border and one cell of padding on each side leaves 20 - 2 - 1 - 1 = 16.
    // The floor of 1 means a width too small for its frame gives a wider block.
    inner = std::max(width_ - 2 * border - pad_left_ - pad_right_, 1);
    body = Wrap(body, inner, mark_breaks_);
  } else {
    inner = StringWidth(body);
  }
  std::vector<std::string> content = SplitLines(body);
  // Padding takes the background alone, since underline or reverse would show on blank cells. The
  // fill that PadRight adds after the text does carry the full style.
  Style pad_style;
  pad_style.Background(bg_);
  std::string blank_pad = pad_style.styleLine(std::string(static_cast<size_t>(inner + pad_left_ + pad_right_), ' '));
  std::vector<std::string> rows;
  for (int i = 0; i < pad_top_; ++i) rows.push_back(blank_pad);
  for (auto& line : content) {
    std::string cell = StringWidth(line) > inner ? Cut(line, inner) : line;
    rows.push_back(pad_style.styleLine(std::string(static_cast<size_t>(pad_left_), ' ')) +
                   styleLine(PadRight(cell, inner)) +
                   pad_style.styleLine(std::string(static_cast<size_t>(pad_right_), ' ')));
  }
  for (int i = 0; i < pad_bottom_; ++i) rows.push_back(blank_pad);
  if (height_ > 0) {
    // A height of 10 with a border leaves 8 rows. Surplus rows are dropped from the end, so bottom
    // padding goes before text.
    size_t want = static_cast<size_t>(std::max(height_ - 2 * border, 0));
    while (rows.size() < want) rows.push_back(blank_pad);
    if (rows.size() > want) rows.resize(want);
  }
  if (border) {
    bool rounded = border_ == BorderKind::kRounded;
    Style bs;
    bs.Foreground(border_fg_);
    int w = inner + pad_left_ + pad_right_;
    std::string side = bs.styleLine("│");
    // The sides go on before the top and bottom rows are added, as those bring their own corners.
    for (auto& r : rows) r = side + r + side;
    rows.insert(rows.begin(), bs.styleLine((rounded ? "╭" : "┌") + base::Repeat("─", w) + (rounded ? "╮" : "┐")));
    rows.push_back(bs.styleLine((rounded ? "╰" : "└") + base::Repeat("─", w) + (rounded ? "╯" : "┘")));
  }
  return JoinLines(rows);
}

}  // namespace mivra::term

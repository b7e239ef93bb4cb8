/*
 * Compares each view with what the previous call left on the screen and returns the bytes for the
 * difference; nothing here writes to the terminal. Render settles the modes first, since a switch
 * of screen forces a full repaint, then checks the rows against lines_ and places the cursor last.
 * The fields record what the terminal has been told, so the returned bytes must reach it whole and
 * in order, or later frames are worked out against a screen that isn't there. Teardown reads the
 * same fields to decide what to undo.
 */
#include "term/renderer.h"

#include "term/ansi.h"
#include "term/color.h"
#include "term/cut.h"
#include "term/layout.h"
#include "term/width.h"

namespace mivra::term {
namespace {

constexpr std::string_view kSyncStart = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kMouseOn = "\x1b[?1002h\x1b[?1006h";
constexpr std::string_view kMouseOff = "\x1b[?1002l\x1b[?1006l";

// Rows and columns count from 0 here and from 1 in the terminal: moveTo(0, 0) gives ESC[1;1H.
std::string moveTo(int row, int col) { return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H"; }

// DECSCUSR for the shape, OSC 12 for the colour (OSC 112 gives the
// terminal's own back); only what differs between the two is sent.
std::string cursorStyleChange(const CursorStyle& from, const CursorStyle& to) {
  std::string out;
  // Blink is ignored for the default shape, which is sent as 0 either way.
  if (from.shape != to.shape || (to.shape != CursorShape::kDefault && from.blink != to.blink)) {
    int n = 0;
    switch (to.shape) {
      case CursorShape::kDefault: n = 0; break;
      case CursorShape::kBlock: n = to.blink ? 1 : 2; break;
      case CursorShape::kUnderline: n = to.blink ? 3 : 4; break;
      case CursorShape::kBar: n = to.blink ? 5 : 6; break;
    }
    out += "\x1b[" + std::to_string(n) + " q";
  }
  if (from.color != to.color) {
    // With colour turned off no new colour is sent, but one recorded earlier is still withdrawn.
    if (to.color >= 0 && CurrentColorProfile() != ColorProfile::kNoColor) {
      out += "\x1b]12;" + ColorSpec(to.color) + "\x07";
    } else if (from.color >= 0) {
      out += "\x1b]112\x07";
    }
  }
  return out;
}

}  // namespace

void Renderer::Resize(int width, int height) {
  width_ = width;
  height_ = height;
  repaint_ = true;
}

std::string Renderer::Setup() { return "\x1b[?2004h"; }

std::string Renderer::Teardown() const {
  std::string out;
  if (mouse_ != MouseMode::kNone) out += kMouseOff;
  out += "\x1b[?2004l";
  out += cursorStyleChange(cursor_style_, CursorStyle{});
  out += kShowCursor;
  if (alt_screen_) out += "\x1b[?1049l";
  return out;
}

std::string Renderer::modeChanges(const View& view) {
  std::string out;
  if (view.alt_screen != alt_screen_) {
    out += view.alt_screen ? "\x1b[?1049h" : "\x1b[?1049l";
    alt_screen_ = view.alt_screen;
    // The two screens hold different contents, so lines_ says nothing about the one just switched
    // to.
    repaint_ = true;
  }
  if (view.mouse != mouse_) {
    out += view.mouse == MouseMode::kCellMotion ? kMouseOn : kMouseOff;
    mouse_ = view.mouse;
  }
  return out;
}

std::string Renderer::Render(const View& view) {
  // Must run before repaint_ is read below, as it may set it.
  std::string modes = modeChanges(view);
  auto lines = SplitLines(view.content);
  // With 30 lines and a height of 24 the first 6 go; a height of 0 sets no limit.
  if (height_ > 0 && static_cast<int>(lines.size()) > height_) {
    lines.erase(lines.begin(), lines.end() - height_);  // the bottom rows stay, as in a scrolling terminal
  }
  std::string body;
  if (repaint_) {
    body += "\x1b[H\x1b[2J";
    lines_.clear();
  }
  std::vector<std::string> next;
  next.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string& line = lines[i];
    // A raw tab moves the terminal's cursor without drawing, so a cell count
    // taken with it is wrong and the row can spill into the next one.
    if (line.find('\t') != std::string::npos) line = ExpandTabs(line);
    // A line wider than the screen would wrap and shift every row below it.
    if (width_ > 0 && StringWidth(line) > width_) line = Cut(line, width_);
    // lines_ keeps rows as they were sent, expanded and cut, so a change past the right edge
    // writes nothing.
    if (i >= lines_.size() || lines_[i] != line) {
      body += moveTo(static_cast<int>(i), 0);
      body += line;
      // The reset comes before ESC[K because many terminals erase with the current background,
      // which would colour the rest of the row.
      if (line.find('\x1b') != std::string::npos) body += kReset;
      body += "\x1b[K";
    }
    next.push_back(std::move(line));
  }
  // Going from 10 rows to 7 moves to index 7 and clears the three left over.
  if (next.size() < lines_.size()) {
    body += moveTo(static_cast<int>(next.size()), 0);
    body += "\x1b[J";
  }
  lines_ = std::move(next);
  repaint_ = false;

  bool cursor_changed = !cursor_known_ || view.cursor != cursor_;
  std::string style;
  if (view.cursor && view.cursor_style != cursor_style_) {
    style = cursorStyleChange(cursor_style_, view.cursor_style);
    cursor_style_ = view.cursor_style;
  }
  // Nothing is lost by skipping the assignments below: an unchanged cursor would only be stored
  // again.
  if (modes.empty() && body.empty() && !cursor_changed && style.empty()) return "";
  std::string out(kSyncStart);
  out += modes;
  if (!body.empty() && cursor_ && cursor_known_) out += kHideCursor;
  out += body;
  out += style;
  if (view.cursor) {
    // Drawing rows moves the terminal's cursor, and hides it if it was visible, so any body means
    // placing and showing it again.
    if (!body.empty() || cursor_changed) {
      out += moveTo(view.cursor->y, view.cursor->x);
      out += kShowCursor;
    }
  } else if (cursor_changed) {
    out += kHideCursor;
  }
  cursor_ = view.cursor;
  cursor_known_ = true;
  out += kSyncEnd;
  return out;
}

}  // namespace mivra::term

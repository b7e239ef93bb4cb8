/*
 * Edits text held as lines of clusters, with the cursor kept as a line index and a cluster index.
 * Screen rows are not stored: layout derives them from the lines, the width and the cursor, and
 * vertical movement, scrolling, View and Cursor all work from its result. A change to text, cursor
 * or size drops the cached view_ and then calls keepCursorVisible, which picks the first row
 * shown. The code relies on lines_ holding at least one line and on row_ naming one that exists.
 */
#include "term/textarea.h"

#include <algorithm>

#include "base/text.h"
#include "term/cut.h"
#include "term/edit_text.h"
#include "term/width.h"

namespace mivra::term {

// A new width rewraps the text, so the cursor may land on another screen row and the scroll offset
// has to be worked out again.
void TextArea::SetWidth(int w) {
  view_.reset();
  width_ = std::max(w, 1);
  keepCursorVisible();
}

void TextArea::SetHeight(int h) {
  view_.reset();
  height_ = std::max(h, 1);
  keepCursorVisible();
}

// Lines are joined with LF whichever break was inserted, and a tab comes back as the four spaces
// it was stored as.
std::string TextArea::Value() const {
  std::string v;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i) v.push_back('\n');
    for (const auto& c : lines_[i]) v += c;
  }
  return v;
}

// Starts from one empty line, because the insertion indexes lines_[row_]. The cursor ends up after
// the new text.
void TextArea::SetValue(std::string_view v) {
  view_.reset();
  lines_ = {{}};
  row_ = col_ = 0;
  offset_ = 0;
  InsertString(v);
}

void TextArea::InsertString(std::string_view s) {
  view_.reset();
  insertChars(s);
  keepCursorVisible();
}

// Leaves scrolling to the caller, so Update can do it once after whichever edit was made.
void TextArea::insertChars(std::string_view s) {
  // Terminals paste line breaks as CR; text from Windows has CR LF. Either is
  // one break, never a dropped one.
  size_t i = 0;
  // Each turn inserts the text up to a break, then moves what stands right of the cursor to a new
  // line. Inserting "a\nb" in the middle of "xy" gives "xa" and "by", with the cursor after the b.
  while (true) {
    size_t brk = s.find_first_of("\r\n", i);
    std::string piece = base::ReplaceAll(s.substr(i, brk == std::string_view::npos ? brk : brk - i), "\t", "    ");
    col_ = InsertClusters(lines_[row_], col_, EditableText(piece));
    if (brk == std::string_view::npos) return;
    std::vector<std::string> tail(lines_[row_].begin() + static_cast<long>(col_), lines_[row_].end());
    lines_[row_].resize(col_);
    lines_.insert(lines_.begin() + static_cast<long>(row_) + 1, std::move(tail));
    ++row_;
    col_ = 0;
    i = brk + 1;
    if (s[brk] == '\r' && i < s.size() && s[i] == '\n') ++i;
  }
}

void TextArea::SetCursor(int line, int column) {
  view_.reset();
  row_ = static_cast<size_t>(std::clamp(line, 0, LineCount() - 1));
  // The column argument counts runes while col_ counts clusters, hence the conversion.
  col_ = ClusterAtRune(lines_[row_], static_cast<size_t>(std::max(column, 0)));
  keepCursorVisible();
}

// Returns whether the message was taken. That includes keys with nothing to do, such as left at
// the very start of the text.
bool TextArea::Update(const Msg& msg) {
  if (!focused_) return false;
  view_.reset();
  if (const auto* p = std::any_cast<PasteMsg>(&msg)) {
    InsertString(p->text);
    return true;
  }
  const auto* k = std::any_cast<KeyMsg>(&msg);
  if (!k) return false;
  const std::string& n = k->name;
  // Adding or removing a line can invalidate this reference, so no branch may use it after
  // insertChars or an erase from lines_.
  auto& line = lines_[row_];
  // Tested first, so a key listed here breaks the line even if it carries text or has a meaning
  // below.
  if (std::find(newline_keys.begin(), newline_keys.end(), n) != newline_keys.end()) {
    insertChars("\n");
  } else if (!k->text.empty() && !k->alt) {
    insertChars(k->text);
  } else if (n == "backspace" || n == "ctrl+h") {
    if (col_ > 0) {
      line.erase(line.begin() + static_cast<long>(--col_));
    } else if (row_ > 0) {
      // The column is read before the append so that the cursor lands on the seam: "ab" and "cd"
      // join as "abcd" with column 2. The erase then removes the old line and steps row_ up.
      col_ = lines_[row_ - 1].size();
      lines_[row_ - 1].insert(lines_[row_ - 1].end(), line.begin(), line.end());
      lines_.erase(lines_.begin() + static_cast<long>(row_--));
    }
  } else if (n == "delete" || n == "ctrl+d") {
    if (col_ < line.size()) {
      line.erase(line.begin() + static_cast<long>(col_));
    } else if (row_ + 1 < lines_.size()) {
      line.insert(line.end(), lines_[row_ + 1].begin(), lines_[row_ + 1].end());
      lines_.erase(lines_.begin() + static_cast<long>(row_) + 1);
    }
  } else if (n == "left") {
    if (col_ > 0) {
      --col_;
    } else if (row_ > 0) {
      col_ = lines_[--row_].size();
    }
  } else if (n == "right") {
    if (col_ < line.size()) {
      ++col_;
    } else if (row_ + 1 < lines_.size()) {
      ++row_;
      col_ = 0;
    }
  } else if (n == "up" || n == "down") {
    // Up and down move by screen row, so a wrapped line takes several presses to cross. The
    // cursor's offset in cells is kept as far as the target row allows: from cell 3 into a row of
    // two-cell characters it stops after the first, at cell 2.
    auto segs = layout();
    size_t s = cursorSegment(segs);
    size_t target = n == "up" ? (s == 0 ? s : s - 1) : std::min(s + 1, segs.size() - 1);
    if (target == s) return true;
    int x = 0;
    for (size_t i = segs[s].from; i < col_; ++i) x += StringWidth(lines_[row_][i]);
    const Segment& t = segs[target];
    size_t c = t.from;
    int tx = 0;
    while (c < t.to && tx + StringWidth(lines_[t.line][c]) <= x) tx += StringWidth(lines_[t.line][c++]);
    row_ = t.line;
    col_ = c;
  } else if (n == "home" || n == "ctrl+a") {
    // Home, end, ctrl+u and ctrl+k act on the whole line, not on the wrapped row the cursor is in.
    col_ = 0;
  } else if (n == "end" || n == "ctrl+e") {
    col_ = line.size();
  } else if (n == "ctrl+u") {
    line.erase(line.begin(), line.begin() + static_cast<long>(col_));
    col_ = 0;
  } else if (n == "ctrl+k") {
    line.resize(col_);
  } else {
    return false;
  }
  keepCursorVisible();
  return true;
}

// Wraps by cell width alone, without regard to words. Segments are half-open ranges of clusters:
// at width 4, "abcdef" gives 0 to 4 and 4 to 6.
std::vector<TextArea::Segment> TextArea::layout() const {
  std::vector<Segment> segs;
  for (size_t l = 0; l < lines_.size(); ++l) {
    const auto& line = lines_[l];
    size_t from = 0;
    int w = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      int cw = StringWidth(line[i]);
      // The test i > from keeps a cluster wider than the whole area from producing an empty
      // segment ahead of itself.
      if (w + cw > width_ && i > from) {
        segs.push_back({l, from, i});
        from = i;
        w = 0;
      }
      w += cw;
    }
    // Runs for an empty line too, so each line has a row for the cursor to be found in.
    segs.push_back({l, from, line.size()});
    // The cursor at the end of a line that exactly fills its last row needs
    // a row of its own.
    if (w >= width_ && !line.empty() && l == row_ && col_ == line.size()) segs.push_back({l, line.size(), line.size()});
  }
  return segs;
}

// At a wrap point one column is both the end of a segment and the start of the next, and the later
// one wins. An end position counts only in the last segment of its line.
size_t TextArea::cursorSegment(const std::vector<Segment>& segs) const {
  for (size_t s = 0; s < segs.size(); ++s) {
    if (segs[s].line != row_) continue;
    bool last_of_line = s + 1 == segs.size() || segs[s + 1].line != row_;
    if (col_ < segs[s].to || (col_ == segs[s].to && last_of_line)) return s;
  }
  return segs.empty() ? 0 : segs.size() - 1;
}

// Scrolls no further than needed: with offset 0 and height 3, a cursor on row 5 gives offset 3.
// The last clamp pulls the window back after text has shrunk, so rows are not left blank while
// others are hidden above.
void TextArea::keepCursorVisible() {
  auto segs = layout();
  int s = static_cast<int>(cursorSegment(segs));
  if (s < offset_) offset_ = s;
  if (s >= offset_ + height_) offset_ = s - height_ + 1;
  offset_ = std::clamp(offset_, 0, std::max(static_cast<int>(segs.size()) - height_, 0));
}

std::string TextArea::View() const {
  // Changing the placeholder or its style does not reset view_, so both are compared with the
  // copies taken when it was built.
  if (view_ && placeholder == viewPlaceholder_ && placeholder_style == viewPlaceholderStyle_) return *view_;
  std::vector<std::string> rows;
  if (lines_.size() == 1 && lines_[0].empty() && !placeholder.empty()) {
    rows.push_back(placeholder_style.Render(Cut(placeholder, width_)));
  } else {
    auto segs = layout();
    for (int r = offset_; r < offset_ + height_ && r < static_cast<int>(segs.size()); ++r) {
      const auto& sg = segs[static_cast<size_t>(r)];
      std::string row;
      for (size_t i = sg.from; i < sg.to; ++i) row += lines_[sg.line][i];
      rows.push_back(std::move(row));
    }
  }
  std::string out;
  // Short content is filled up to height_ rows, so the area keeps its height as text comes and
  // goes.
  for (int i = 0; i < height_; ++i) {
    if (i) out.push_back('\n');
    out += PadRight(i < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(i)] : "", width_);
  }
  view_ = out;
  viewPlaceholder_ = placeholder;
  viewPlaceholderStyle_ = placeholder_style;
  return out;
}

std::optional<CursorPos> TextArea::Cursor() const {
  if (!focused_) return std::nullopt;
  auto segs = layout();
  size_t s = cursorSegment(segs);
  int x = 0;
  for (size_t i = segs[s].from; i < col_; ++i) x += StringWidth(lines_[row_][i]);
  // Relative to the area's top left corner; keepCursorVisible holds the row between 0 and height_
  // - 1.
  return CursorPos{x, static_cast<int>(s) - offset_};
}

}  // namespace mivra::term

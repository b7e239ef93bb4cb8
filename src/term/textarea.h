#pragma once
// A multi-line text area with soft wrap by cells, a placeholder, and a fixed
// height that scrolls to keep the cursor in view. The cursor moves and
// deletes by grapheme cluster; pasted tabs become four spaces and other
// controls are dropped. Owned by the event-loop thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/edit_text.h"
#include "term/msg.h"
#include "term/style.h"
#include "term/view.h"

namespace mivra::term {

class TextArea {
 public:
  std::string placeholder;
  Style placeholder_style = Style().Foreground(240);
  // The terminal cursor's look while it stands in this area; the owner puts
  // it on the view together with Cursor().
  CursorStyle cursor_style;
  // Keys that insert a line break (the owner usually keeps "enter" for
  // sending).
  std::vector<std::string> newline_keys = {"ctrl+j"};

  void SetWidth(int w);
  void SetHeight(int h);
  int Width() const { return width_; }
  int Height() const { return height_; }

  std::string Value() const;
  void SetValue(std::string_view v);  // cursor to the end
  void InsertString(std::string_view s);
  void Reset() { SetValue(""); }

  // Logical cursor: line index and column in code points (the cursor itself
  // only ever stands between grapheme clusters; SetCursor moves a column
  // inside a cluster to the cluster's end).
  int Line() const { return static_cast<int>(row_); }
  int Column() const { return static_cast<int>(RunesBefore(lines_[row_], col_)); }
  int LineCount() const { return static_cast<int>(lines_.size()); }
  void SetCursor(int line, int column);

  void Focus() { focused_ = true; }
  void Blur() { focused_ = false; }
  bool Focused() const { return focused_; }

  // Keys (text, line-break keys, backspace, delete, arrows, home, end,
  // ctrl+a, ctrl+e, ctrl+u, ctrl+k) and pastes, while focused. Returns true
  // when the message was used.
  bool Update(const Msg& msg);

  // Exactly Height() rows of Width() cells; drawn again only after a change
  // (a frame draws it whether it changed or not).
  std::string View() const;
  // The cursor's cell within View(), when focused.
  std::optional<CursorPos> Cursor() const;

 private:
  struct Segment {
    size_t line, from, to;  // clusters [from, to) of lines_[line]
  };
  std::vector<Segment> layout() const;
  size_t cursorSegment(const std::vector<Segment>& segs) const;
  void keepCursorVisible();
  void insertChars(std::string_view s);

  std::vector<std::vector<std::string>> lines_ = {{}};  // one grapheme cluster each
  size_t row_ = 0, col_ = 0;
  int width_ = 40, height_ = 3;
  int offset_ = 0;  // first visual row shown
  bool focused_ = false;
  // View's last rows and the placeholder they were drawn with; every
  // change of the text, the cursor or the size forgets them.
  mutable std::optional<std::string> view_;
  mutable std::string viewPlaceholder_;
  mutable Style viewPlaceholderStyle_;
};

}  // namespace mivra::term

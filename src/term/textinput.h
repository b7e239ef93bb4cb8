#pragma once
// A single-line text input: prompt, placeholder, a limit in code points,
// horizontal scrolling within a display width, and masked echo for secrets.
// The cursor moves and deletes by grapheme cluster. Owned by the event-loop
// thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/edit_text.h"
#include "term/msg.h"
#include "term/style.h"
#include "term/view.h"

namespace mivra::term {

enum class EchoMode { kNormal, kPassword };

class TextInput {
 public:
  std::string prompt;
  std::string placeholder;
  Style placeholder_style = Style().Foreground(240);
  int char_limit = 0;  // code points; 0 is no limit
  int width = 0;       // cells of the text area; 0 shows everything
  EchoMode echo = EchoMode::kNormal;
  std::string mask = "•";
  Style cursor_cell_style = Style().Reverse();  // the cell under the cursor while focused

  std::string Value() const;
  void SetValue(std::string_view v);  // cursor to the end
  void InsertText(std::string_view text);
  // The cursor, in code points from the start (it only ever stands between
  // grapheme clusters; SetCursor moves a position inside a cluster to the
  // cluster's end).
  int Position() const { return static_cast<int>(RunesBefore(chars_, pos_)); }
  void SetCursor(int pos);
  void Focus() { focused_ = true; }
  void Blur() { focused_ = false; }
  bool Focused() const { return focused_; }

  // Handles keys (text, backspace, delete, left, right, home, end, ctrl+a,
  // ctrl+e, ctrl+u, ctrl+k, ctrl+w) and pastes (line breaks and tabs become
  // spaces, other controls are dropped) while focused. Returns true when the message was used.
  bool Update(const Msg& msg);

  // The prompt and the visible text; while focused, the cursor's cell drawn.
  std::string View() const;
  // Cell of the cursor within View(), when focused.
  std::optional<CursorPos> Cursor() const;

 private:
  std::string shown(size_t i) const;
  void scroll();

  std::vector<std::string> chars_;  // one grapheme cluster each
  size_t pos_ = 0;
  size_t first_ = 0;  // first shown cluster when scrolled
  bool focused_ = false;
};

}  // namespace mivra::term

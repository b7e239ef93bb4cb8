/*
 * Edits one line held as grapheme clusters, with the cursor as an index between them. Typed text,
 * pastes and SetValue all pass through InsertText, which flattens line breaks, applies the limit
 * and inserts at the cursor. Edits and cursor moves end in scroll, which picks the first cluster
 * to show. View and Cursor start from that cluster and measure through shown, so masked text is
 * laid out by the mask's width.
 */
#include "term/textinput.h"

#include <algorithm>

#include "base/text.h"
#include "term/width.h"

namespace mivra::term {

std::string TextInput::Value() const {
  std::string v;
  for (const auto& c : chars_) v += c;
  return v;
}

// The old text goes first, so the limit in InsertText counts only the new value.
void TextInput::SetValue(std::string_view v) {
  chars_.clear();
  pos_ = 0;
  first_ = 0;
  InsertText(v);
}

void TextInput::SetCursor(int pos) {
  pos_ = ClusterAtRune(chars_, static_cast<size_t>(std::max(pos, 0)));
  scroll();
}

void TextInput::InsertText(std::string_view text) {
  std::string line(text);
  // Runs before EditableText so that breaks and tabs leave a space behind. A "\r\n" pair becomes
  // two spaces.
  std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  std::string clean = EditableText(line);
  if (char_limit > 0) {
    // Whole clusters only, while the value stays within the limit.
    size_t limit = static_cast<size_t>(char_limit);
    // The min keeps this unsigned subtraction from wrapping when the value is already over the
    // limit. With a limit of 5 and 3 code points held, room is 2, so a cluster of 3 ends the
    // insertion and nothing after it is tried.
    size_t room = limit - std::min(RunesBefore(chars_, chars_.size()), limit);
    size_t keep = 0;
    for (const auto& c : Clusters(clean)) {
      size_t n = base::RuneCount(c);
      if (n > room) break;
      room -= n;
      keep += c.size();
    }
    clean.resize(keep);
  }
  pos_ = InsertClusters(chars_, pos_, clean);
  scroll();
}

bool TextInput::Update(const Msg& msg) {
  if (!focused_) return false;
  if (const auto* p = std::any_cast<PasteMsg>(&msg)) {
    InsertText(p->text);
    return true;
  }
  const auto* k = std::any_cast<KeyMsg>(&msg);
  if (!k) return false;
  const std::string& n = k->name;
  // Alt keys skip this branch even when they carry text, so that "alt+backspace" can reach its own
  // below.
  if (!k->text.empty() && !k->alt) {
    InsertText(k->text);
  } else if (n == "backspace" || n == "ctrl+h") {
    if (pos_ > 0) chars_.erase(chars_.begin() + static_cast<long>(--pos_));
  } else if (n == "delete" || n == "ctrl+d") {
    if (pos_ < chars_.size()) chars_.erase(chars_.begin() + static_cast<long>(pos_));
  } else if (n == "left" || n == "ctrl+b") {
    if (pos_ > 0) --pos_;
  } else if (n == "right" || n == "ctrl+f") {
    if (pos_ < chars_.size()) ++pos_;
  } else if (n == "home" || n == "ctrl+a") {
    pos_ = 0;
  } else if (n == "end" || n == "ctrl+e") {
    pos_ = chars_.size();
  } else if (n == "ctrl+u") {
    chars_.erase(chars_.begin(), chars_.begin() + static_cast<long>(pos_));
    pos_ = 0;
  } else if (n == "ctrl+k") {
    chars_.resize(pos_);
  } else if (n == "ctrl+w" || n == "alt+backspace") {
    // Trailing spaces go first, then the word: with the cursor at the end of "foo bar  ", p moves
    // from 9 to 7 to 4, leaving "foo ".
    size_t p = pos_;
    while (p > 0 && chars_[p - 1] == " ") --p;
    while (p > 0 && chars_[p - 1] != " ") --p;
    chars_.erase(chars_.begin() + static_cast<long>(p), chars_.begin() + static_cast<long>(pos_));
    pos_ = p;
  } else {
    return false;
  }
  scroll();
  return true;
}

std::string TextInput::shown(size_t i) const { return echo == EchoMode::kPassword ? mask : chars_[i]; }

// Keeps one cell free for the cursor: at width 10, with the cursor after twelve one-cell clusters,
// first_ stops at 3 (9 cells plus 1).
void TextInput::scroll() {
  if (width <= 0) {
    first_ = 0;
    return;
  }
  if (pos_ < first_) first_ = pos_;
  // Move the window right until the cursor (and its cell) fits.
  auto span = [&](size_t from, size_t to) {
    int w = 0;
    for (size_t i = from; i < to; ++i) w += StringWidth(shown(i));
    return w;
  };
  while (first_ < pos_ && span(first_, pos_) + 1 > width) ++first_;
}

std::string TextInput::View() const {
  // A focused input draws its cursor as the cell it stands on in reverse
  // video (a blank cell past the end): dialogs sit over the frame, where the
  // terminal's own cursor is hidden.
  if (chars_.empty() && !placeholder.empty()) {
    if (!focused_) return prompt + placeholder_style.Render(placeholder);
    const std::vector<std::string> clusters = Clusters(placeholder);
    std::string rest;
    for (size_t i = 1; i < clusters.size(); ++i) rest += clusters[i];
    return prompt + cursor_cell_style.Render(clusters.front()) + placeholder_style.Render(rest);
  }
  std::string out = prompt;
  int used = 0;
  for (size_t i = first_; i < chars_.size(); ++i) {
    std::string c = shown(i);
    int w = StringWidth(c);
    // A wide cluster that would cross the edge is left out whole.
    if (width > 0 && used + w > width) break;
    out += focused_ && i == pos_ ? cursor_cell_style.Render(c) : c;
    used += w;
  }
  if (focused_ && pos_ == chars_.size()) out += cursor_cell_style.Render(" ");
  return out;
}

std::optional<CursorPos> TextInput::Cursor() const {
  if (!focused_) return std::nullopt;
  int x = StringWidth(prompt);
  for (size_t i = first_; i < pos_ && i < chars_.size(); ++i) x += StringWidth(shown(i));
  return CursorPos{x, 0};
}

}  // namespace mivra::term

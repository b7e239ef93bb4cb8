#pragma once
// Display width of text in terminal cells, by grapheme cluster, with escape
// sequences counted as zero. A cluster is as wide as utf8proc says its first
// code point is, plus a cell for each spacing mark in it, except that a
// cluster holding U+FE0F (emoji presentation) or a pair of regional
// indicators (a flag) takes two cells; a cluster led by a space or by a mark
// of no width keeps that width. A tab is a cluster
// of no width of its own; StringWidth and ExpandTabs advance it to the next
// multiple of kTabWidth cells from the start of its line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mivra::term {

// One piece of styled text: an escape sequence, a line feed, or a grapheme
// cluster (an invalid UTF-8 byte is a cluster of its own, one cell wide).
struct TextToken {
  enum class Kind { kEscape, kNewline, kCluster };
  Kind kind = Kind::kCluster;
  std::string_view text;
  int width = 0;
};

// Walks a text token by token. Holds a view: the text must outlive it.
class TextScanner {
 public:
  explicit TextScanner(std::string_view s) : s_(s) {}
  bool Next(TextToken& tok);
  size_t Pos() const { return pos_; }
  // Passes over n bytes that the caller took as whole clusters itself.
  void Skip(size_t n) { pos_ += n; }
  // Moves over the printable ASCII characters ahead that are clusters of
  // one cell each (those Next would give one by one) and returns how many.
  size_t SkipPlainAscii() {
    const size_t run = PlainAsciiRun(s_, pos_);
    pos_ += run;
    return run;
  }

  // The printable ASCII characters of s from i on that are clusters of one
  // cell each: the last one before a byte of another character may take a
  // mark, so it is left out.
  static size_t PlainAsciiRun(std::string_view s, size_t i) {
    const size_t n = s.size();
    size_t j = i;
    while (j < n && static_cast<unsigned char>(s[j]) - 0x20u < 0x5Fu) ++j;
    if (j > i && j < n && static_cast<unsigned char>(s[j]) >= 0x80) --j;
    return j - i;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
  // The code point after the last cluster, when it was decoded to end it.
  size_t ahead_pos_ = std::string_view::npos;
  int32_t ahead_cp_ = 0;
  size_t ahead_len_ = 0;
};

// Cells of one grapheme cluster.
int ClusterWidth(std::string_view cluster);

// Cells of the widest line of s.
int StringWidth(std::string_view s);

inline constexpr int kTabWidth = 4;

// s with every tab replaced by the spaces up to the next tab stop of its line.
// A terminal moves its cursor on a tab instead of printing a cell, so text
// that is measured, cut or drawn has its tabs expanded first. Broken escape
// sequences (cut off by the end of s or by another Esc) go too: a terminal
// would take whatever is drawn after them as their parameters.
std::string ExpandTabs(std::string_view s);

// The grapheme clusters of one line of plain text, in order (an invalid byte
// is a cluster of its own).
std::vector<std::string> Clusters(std::string_view s);

}  // namespace mivra::term

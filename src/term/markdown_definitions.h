#pragma once
// Whether a Markdown text that grows at its end may hold a link reference
// definition, read once as it arrives. Internal to the Markdown renderer.
//
// A definition ("[label]: target") applies to links anywhere in the text, so
// a text that may hold one has to be rendered whole. "]:" on its own says
// little: it is in most slicing and indexing code (`items[1:]`, `x[0]:`).
// A definition can only start a line, after container markers and blanks,
// with "[", and never inside fenced code; its "]:" follows within the
// label's bound.

#include <cstddef>
#include <deque>
#include <string_view>

namespace mivra::term::md {

class DefinitionWatch {
 public:
  // text: the whole text so far, which begins with the text of the last
  // call. True once a definition may have started in it; it stays true.
  bool MayHold(std::string_view text);
  // The first n bytes of the text are gone: the next text begins after
  // them, at the start of a block that is not code.
  void Drop(size_t n);
  // The text starts again.
  void Reset() { *this = DefinitionWatch(); }

 private:
  void readLine(std::string_view line, size_t at);
  bool labelClosed(std::string_view text);

  bool may_ = false;
  size_t read_ = 0;  // bytes of whole lines read
  size_t no_feed_ = 0;  // the line after them holds no line feed up to here
  // The open top-level fence: its character and length, 0 when none.
  char fence_ch_ = 0;
  size_t fence_len_ = 0;
  // Starts of lines beginning with "[" whose label may still close, oldest
  // first.
  std::deque<size_t> open_labels_;
};

}  // namespace mivra::term::md

#pragma once
// Word wrap of styled text by terminal cells.

#include <string>
#include <string_view>

namespace mivra::term {

// Wraps text so that no line is wider than width cells. Lines break at spaces
// (the space at a break is dropped), before and after wide (CJK) clusters, and
// inside a word longer than a whole line. Existing line feeds stay. Styles are
// closed at the end of a broken line and re-opened at the start of the next.
// Tabs are expanded first (ExpandTabs). A width of zero or less returns the
// text otherwise unchanged.
//
// With markBreaks, every line that Wrap broke off a longer one ends in one
// of the marks below, so that a copy of the text can join the pieces again.
std::string Wrap(std::string_view text, int width, bool markBreaks = false);

// The soft-break marks: zero-width sequences (an application command no
// terminal acts on) that only a text rendered for copying holds. A break
// that swallowed spaces, and one inside a word.
inline constexpr std::string_view kBreakAtSpace = "\x1b_mivra-wrap \x1b\\";
inline constexpr std::string_view kBreakInWord = "\x1b_mivra-wrap\x1b\\";

}  // namespace mivra::term

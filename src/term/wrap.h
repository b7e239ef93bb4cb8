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
std::string Wrap(std::string_view text, int width);

}  // namespace mivra::term

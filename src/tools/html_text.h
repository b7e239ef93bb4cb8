#pragma once
// Plain text out of HTML for the model: the page's main text with the
// furniture (scripts, styles, navigation, forms) removed, and short texts of
// result pages with every tag removed. Pure and thread-safe; the output is
// always valid UTF-8 (invalid input bytes become U+FFFD).

#include <string>
#include <string_view>

namespace mivra::tools {

// The main text of a page: without script, style, nav, header, footer,
// aside, form, noscript, iframe and svg elements; only the first main or
// article element (else the body) when there is one; paragraph, list, heading,
// division and <br> ends as line breaks; tags removed, references decoded;
// blank runs folded, at most one empty line in a row, trimmed.
std::string extractMainText(std::string_view html);

// A fragment's text on one line: tags removed, references decoded, every run
// of white space one blank, trimmed.
std::string cleanHTMLText(std::string_view html);

}  // namespace mivra::tools

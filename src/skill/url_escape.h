#pragma once
// Escaping of text that becomes part of an address (registry, web search).

#include <string>
#include <string_view>

namespace mivra::skill {

// A query value: unreserved characters kept, a space as "+", the rest %XX.
std::string QueryEscape(std::string_view s);
// One path segment: "/" and "?" escaped among the rest, sub-delimiters kept.
std::string PathEscape(std::string_view s);

}  // namespace mivra::skill

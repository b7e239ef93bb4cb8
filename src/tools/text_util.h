#pragma once
// Small text helpers the tools and the agent need. Stand-ins until the base text
// helpers (TrimSpace, Quote) are available to fold them into.

#include <string>
#include <string_view>

namespace mivra::tools {

// Trims Unicode white space at both ends.
std::string_view trimSpace(std::string_view s);

// Lower-cases A-Z only.
std::string asciiLower(std::string_view s);

// A double-quoted literal: quotes, backslashes, control characters and
// invalid UTF-8 bytes escaped; other characters kept as they are.
std::string quoteText(std::string_view s);

}  // namespace mivra::tools

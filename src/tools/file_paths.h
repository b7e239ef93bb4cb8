#pragma once
// Path helpers of the file tools. AbsPath and MatchSegment stand in for the
// shared path functions until those exist; the rest is the tools' own.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mivra::tools {

// The path made absolute against the current directory and cleaned lexically.
base::Result<std::string> AbsPath(std::string_view path);

// Single-segment glob: "*", "?", "[...]" ("^" negates), never crossing "/";
// the pattern must cover the whole text; a malformed pattern matches nothing.
bool MatchSegment(std::string_view pattern, std::string_view text);

// "dir/name" without doubling the separator when dir is "/".
std::string JoinPath(std::string_view dir, std::string_view name);

// The pieces of s between separators, all kept: "" gives one empty piece.
std::vector<std::string_view> SplitAt(std::string_view s, char sep);

}  // namespace mivra::tools

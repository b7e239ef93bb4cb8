#pragma once
// Small path and text helpers of the file tools that hand out views into
// their input.

#include <string>
#include <string_view>
#include <vector>

namespace mivra::tools {

// "dir/name" without doubling the separator when dir is "/".
std::string JoinPath(std::string_view dir, std::string_view name);

// The pieces of s between separators, all kept: "" gives one empty piece.
std::vector<std::string_view> SplitAt(std::string_view s, char sep);

}  // namespace mivra::tools

#pragma once
// Small path and text helpers of the file tools; the splitting ones hand out
// views into their input.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mivra::tools {

// The heads of the file tools' path failures, each followed by the reason.
inline constexpr char kPathError[] = "路径错误: ";
inline constexpr char kNoSuchPath[] = "路径不存在: ";

// "dir/name" without doubling the separator when dir is "/".
std::string JoinPath(std::string_view dir, std::string_view name);

// Refuses a path holding a NUL byte, which the system calls would silently
// cut short: "<quoted path>: invalid argument".
base::Status CheckNoNul(std::string_view path);

// path made absolute against the current directory, once CheckNoNul passed.
base::Result<std::string> AbsPath(std::string_view path);

// The pieces of s between separators, all kept: "" gives one empty piece.
std::vector<std::string_view> SplitAt(std::string_view s, char sep);

}  // namespace mivra::tools

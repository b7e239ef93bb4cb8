#pragma once
// The searching file tools Glob and Grep. Both walk directories in lexical
// order without following symbolic links and never enter .git, node_modules or
// vendor; both stop at their result limits. Safe from any thread.

#include <string_view>

#include "tools/file_args.h"

namespace mivra::tools {

// Files under a root whose relative path matches a glob, newest first;
// arguments: pattern, path.
FileResult GlobFile(const FileArgs& args);
// Lines matching a regular expression as path:line:text; arguments:
// pattern, path, glob.
FileResult GrepFile(const FileArgs& args);

// Glob's path test: "**" segments match any number of path segments; without
// "**" the whole relative path or else its base name must match.
bool globMatch(std::string_view pattern, std::string_view rel);

// Glob's and Grep's answers to an empty pattern and to a search that found
// nothing.
inline constexpr char kNoPattern[] = "错误: pattern 参数为空";
inline constexpr char kNoMatch[] = "无匹配";

inline constexpr size_t kGlobMaxHits = 200;
inline constexpr size_t kGrepMaxMatches = 200;
// Grep ends the scan of a file at a line this long or longer.
inline constexpr size_t kGrepMaxLine = 1024 * 1024;

}  // namespace mivra::tools

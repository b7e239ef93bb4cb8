#pragma once
// The read-only file tools List, Read and Tree. Each takes the argument table
// of one call and never fails by raising; safe from any thread.

#include "tools/file_args.h"

namespace mivra::tools {

// Names and sizes of a directory's entries; arguments: path.
FileResult ListDir(const FileArgs& args);
// Numbered lines of a text file; arguments: path, offset, limit.
FileResult ReadFile(const FileArgs& args);
// An indented tree of a directory; arguments: path, depth.
FileResult FileTree(const FileArgs& args);

// Files larger than this are never loaded by Read, nor by Update.
inline constexpr int64_t kReadMaxBytes = 10 * 1024 * 1024;
inline constexpr char kFileTooLarge[] = "文件过大（>10MB）";

}  // namespace mivra::tools

#pragma once
// The transcript preview of an Update call: its target, then the lines it
// replaces and the lines it writes, numbered from where the edit lands in
// the file. Event-loop thread: locating the line reads the file, which is
// done only for a small regular file opened without blocking.

#include <cstdint>
#include <string>
#include <string_view>

namespace mivra::tui {

// Largest file locateLineInFile reads; a larger one gives no line number.
inline constexpr int64_t kLocateFileMaxBytes = 4 << 20;

// Lines shown of each block, and the byte cut of one shown line.
inline constexpr size_t kPreviewMaxLines = 5;
inline constexpr size_t kPreviewLineMaxBytes = 100;
inline constexpr size_t kPreviewLineKeepBytes = 97;

// "Update (path)" followed by a fenced diff of old_string and new_string;
// "Update" when args is not a JSON object.
std::string formatUpdatePreview(std::string_view args);

// The 1-based line at which text lands in the file at path; 0 when either is
// empty, the file is not a regular file of at most kLocateFileMaxBytes, cannot
// be read, or does not hold the text.
int64_t locateLineInFile(const std::string& path, std::string_view text);

// Appends the lines of text, each "sign line", numbered from startLine when
// it is at least 1; at most kPreviewMaxLines, then a count of the rest.
void writeDiffBlock(std::string& out, std::string_view text, std::string_view sign, int64_t startLine);

}  // namespace mivra::tui

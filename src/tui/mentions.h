#pragma once
// "@" file mentions: the workspace walk that feeds the picker (and the web
// panel's file list), finding the mention under the cursor, the picker's
// filter and its rows.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivra::tui {

inline constexpr size_t kMaxWorkspaceFiles = 5000;
inline constexpr size_t kMentionPickerRows = 10;

// Paths under root relative to it ("/" separated, directories ending in
// "/"), newest first, at most limit of them in walk order. Symbolic links
// are listed by their own name and time but never followed, nothing is
// opened beyond directories, and the heavy and hidden directories are pruned.
std::vector<std::string> listWorkspaceFiles(const std::string& root, size_t limit = kMaxWorkspaceFiles);

struct MentionContext {
  size_t start = 0;  // code point offset of the "@" in the whole text
  size_t end = 0;    // code point offset of the cursor
  std::string query;
};

// The mention the cursor (line row, code point col) stands in, if any.
std::optional<MentionContext> fileMentionContext(std::string_view text, int row, int col);

// Paths beginning with the query (whole or last element), then those
// containing it, case-insensitively, each group in list order; at most limit.
std::vector<std::string> filterWorkspaceFiles(std::string_view query, const std::vector<std::string>& files,
                                              size_t limit);

// One palette row per path, the selected one highlighted.
std::string renderFileMentionPalette(const std::vector<std::string>& paths, int selected, int width);

// text with the mention [start, end) replaced by "@" + path, followed by a
// space unless keepOpen.
std::string replaceMention(std::string_view text, const MentionContext& at, const std::string& path, bool keepOpen);

}  // namespace mivra::tui

#pragma once
// The interface's two-language text table and its lookup. The table is
// built once, before any thread but the first exists, and only read after;
// lookups are safe from any thread.

#include <span>
#include <string>
#include <string_view>

namespace mivra::tui {

struct TextEntry {
  std::string_view key;
  std::string_view zh;
  std::string_view en;
};

// Every entry of the table, in the order it is written.
std::span<const TextEntry> textTable();

// The text of key in the current language: the Chinese text when the
// current language has none, the key itself when the table lacks the key.
// Formatting verbs in the text are left for the caller to fill.
std::string T(std::string_view key);

}  // namespace mivra::tui

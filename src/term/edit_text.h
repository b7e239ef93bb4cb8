#pragma once
// Text as the editing widgets (TextInput, TextArea) hold it: a run of
// grapheme clusters, so that the cursor moves, deletes and measures by what
// the user sees as one character.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mivra::term {

// Splits UTF-8 text into code points (invalid bytes become U+FFFD).
std::vector<std::string> CodePoints(std::string_view s);

// s as valid UTF-8 (each invalid byte becomes U+FFFD) without C0 controls,
// DEL and C1 controls: typed or pasted text must never carry a control into
// the screen.
std::string EditableText(std::string_view s);

// Inserts text (already editable) into clusters before index at and returns
// the index just after it. The clusters around the insertion are formed
// anew, so a combining mark or a joiner typed after a character joins it.
size_t InsertClusters(std::vector<std::string>& clusters, size_t at, std::string_view text);

// Positions as callers count them, in code points: the code points before
// cluster index at, and the cluster index at the first cluster boundary at or
// after the code point offset runes.
size_t RunesBefore(const std::vector<std::string>& clusters, size_t at);
size_t ClusterAtRune(const std::vector<std::string>& clusters, size_t runes);

}  // namespace mivra::term

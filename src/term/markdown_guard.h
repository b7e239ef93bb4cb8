#pragma once
// A linear pass over Markdown before it is parsed that takes the teeth out of
// constructs the parser handles in more than linear time or memory. Internal
// to the Markdown renderer.

#include <string>
#include <string_view>

namespace mivra::term::md {

// The blanks that separate Markdown's line markers from what follows them.
inline bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// Quotes and list items deeper than this are rendered flat.
inline constexpr int kMaxNesting = 16;

// Container markers ("> ", "- ", "1. ", …) a line may open before
// the rest of its markers are dropped.
inline constexpr int kMaxLineMarkers = 4 * kMaxNesting;

// A run of emphasis, strikethrough, link and image openers ("*_~[!") longer
// than this is taken as literal characters.
inline constexpr size_t kMaxDelimiterRun = 32;

// A line with more link or image brackets ("[") than this has all its
// brackets taken as literal characters.
inline constexpr size_t kMaxLineBrackets = 256;

// A line with more unescaped pipes than this has them escaped, so it shows
// as text rather than as a table row.
inline constexpr size_t kMaxTableColumns = 128;

// markdown with the above applied outside fenced and indented code and
// outside code spans. changed is false for text that needs none of it (text
// is then empty: parse the original); stand_ins tells whether the rendering
// must go through RestoreMarkdown.
struct Guarded {
  std::string text;
  bool changed = false;
  bool stand_ins = false;
};
// earlier_stand_ins: the text continues one whose earlier part holds
// characters of the stand-ins' range, as the whole text's guard must know.
Guarded GuardMarkdown(std::string_view markdown, bool earlier_stand_ins = false);

// Whether s holds characters of the range the stand-ins are taken from.
bool HoldsStandIns(std::string_view s);

// Whether text holds something the autolink extension acts on: the ':' of
// a scheme, a "www." or the '@' of an address.
bool MayHoldAutolinks(std::string_view text);

// The rendering of guarded text with the characters GuardMarkdown set aside
// shown as they were written.
std::string RestoreMarkdown(std::string rendered);

}  // namespace mivra::term::md

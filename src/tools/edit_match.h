#pragma once
// Finding the text an Update replaces. A model copying text out of Read's
// output tends to write control characters as backslash escapes, add or drop
// trailing blanks and change indentation; the cascade tolerates each in turn,
// from the strictest reading to the loosest. Pure functions, any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mivra::tools {

// Notes naming the tolerant step that found a target.
inline constexpr std::string_view kNoteUnescaped = "(已还原字面量转义)";
inline constexpr std::string_view kNoteRStrip = "(行尾空白容差匹配)";
inline constexpr std::string_view kNoteTrim = "(空白/缩进容差匹配)";

struct EditMatch {
  std::string target;  // the text that will be replaced; empty when none
  size_t count = 0;    // places found
  std::string_view note;
  // Where the replaced place starts. A tolerant step names the place it
  // matched, which need not be the first occurrence of the target's text.
  size_t offset = std::string_view::npos;
  bool tolerant = false;  // found by a line-aligned step

  bool found() const { return offset != std::string_view::npos; }
};

// The cascade on LF-only content and old text: exact, unescaped, line-aligned
// with trailing blanks ignored, line-aligned with surrounding white space
// ignored. A line-aligned step that finds several places ends the cascade
// with their count and no target.
EditMatch resolveEditTarget(std::string_view content, std::string_view old);

// Backslash-n, -t and -r become newline, tab and carriage return, left to
// right without overlaps; other backslashes stay.
std::string unescapeLiteralControls(std::string_view s);

enum class LineCompare { RStrip, Trim };

struct LinePlaces {
  size_t count = 0;
  std::string text;  // the file's own lines of the one place, when count is 1
  size_t offset = 0;
};

// Windows of the old text's lines over the content's lines, equal line by
// line under the comparison; places never overlap.
LinePlaces locateLineAligned(std::string_view content, std::string_view old, LineCompare cmp);

// The text appended to "not found": whether any trimmed line of old occurs in
// content on its own.
std::string_view editDivergenceHint(std::string_view content, std::string_view old);

// The 1-based line at which the edit of old lands in content (CRLF read as
// LF); 0 when nothing matches or a tolerant step finds several places.
int64_t LocateEditTargetLine(std::string_view content, std::string_view old);

// Every "\r\n" turned into "\n".
std::string NormalizeCRLF(std::string_view s);
// Non-overlapping occurrences of needle (not empty) in hay.
size_t CountOccurrences(std::string_view hay, std::string_view needle);

}  // namespace mivra::tools

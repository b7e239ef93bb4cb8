#pragma once
// One transcript segment drawn by its kind: emoji spacing, the kind's own
// rendering, trailing line feeds trimmed, selectors and joiners removed, and
// the quote bar or user bubble. Pure; the session loop caches the result per
// segment and width.

#include <functional>
#include <string>
#include <string_view>

namespace mivra::tui {

// Renders Markdown at a width in cells (the session loop's cached renderer).
using MarkdownFn = std::function<std::string(std::string_view markdown, int width)>;

// The segment of kind ("user", "tools", "thinking", "assistant", "system" or
// any other) with raw text, for a chat column width cells wide. The raw text
// is stripped of terminal control sequences first: it may come from the
// model, a tool or a restored file; the styles added here come after.
// With markBreaks, the rows that wrapping broke off carry the soft-break
// marks of term/wrap.h (markdown must mark its own), for a copy of the text.
std::string renderSegment(std::string_view kind, std::string_view raw, int width, const MarkdownFn& markdown,
                          bool markBreaks = false);

// A segment's last step before its bar: trailing line feeds trimmed, then
// selectors and joiners removed (they serve only while measuring and
// wrapping).
std::string finishSegment(std::string s);

}  // namespace mivra::tui

#pragma once
// The transcript line of a tool call: the tool's name and its main argument,
// or, for Update, a numbered preview of the edit. Everything taken from the
// call is stripped of terminal control sequences before it is shown, and
// byte cuts end on a UTF-8 boundary. Event-loop thread (an Update preview
// may read the edited file; see update_preview.h).

#include <string>
#include <string_view>

namespace mivra::tui {

// At most this many bytes of main argument are shown; a longer one keeps its
// first kToolArgKeepBytes bytes (fewer at a character boundary) and "...".
inline constexpr size_t kToolArgMaxBytes = 80;
inline constexpr size_t kToolArgKeepBytes = 77;

// The argument that identifies a call, by tool name; "" when args is not a
// JSON object or lacks it. Raw: not yet stripped or cut.
std::string extractMainArg(std::string_view name, std::string_view args);

// "name (main argument)", the bare name without one, or the Update preview.
std::string formatToolCallLine(std::string_view name, std::string_view args);

// s cut to its first keep bytes plus tail when longer than max bytes; the
// cut never splits a character (it also stops before an invalid byte, so
// strip the text first).
std::string cutBytesWithEllipsis(std::string_view s, size_t max, size_t keep, std::string_view tail = "...");

}  // namespace mivra::tui

#pragma once
// The line at which each Update landed, kept for the screen's preview of an
// Update call, which is drawn after the file has already changed. Process-wide,
// only grows, safe for simultaneous use from any thread.

#include <cstdint>
#include <optional>
#include <string_view>

namespace mivra::tools {

// Stores line under the key path, NUL, old (both exactly as the call passed
// them), replacing an earlier entry of the same key.
void RecordEditLine(std::string_view path, std::string_view old, int64_t line);

// The line stored under path, NUL, old; none when no Update recorded it.
std::optional<int64_t> RecordedEditLine(std::string_view path, std::string_view old);

}  // namespace mivra::tools

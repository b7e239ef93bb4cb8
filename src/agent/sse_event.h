#pragma once
// The stream's common event, an answer or reasoning piece, read without
// building a JSON tree. A fast endpoint sends thousands of them a second.

#include <optional>
#include <string_view>

#include "agent/wire.h"

namespace mivra::agent {

// The chunk of an event that holds at most one choice, whose delta carries
// only text (content, reasoning_content, fields that are ignored anyway) and
// no usage. nullopt for anything else, and for anything the full reader
// might read differently (tool calls, usage, several choices, surrogate
// escapes, bytes that are not UTF-8, numbers with exponents, malformed
// text): ParseSSEChunk reads those. Where both give a chunk, they agree.
std::optional<SSEChunk> ParseCommonSSEChunk(std::string_view data);

}  // namespace mivra::agent

#pragma once
// Repair of tool-call argument texts. A model cut off at its output limit
// leaves arguments that are not JSON; sent back in the history they would
// make the next request fail. Pure functions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/chat_message.h"

namespace mivra::agent {

// An argument text that is valid JSON: "{}" for empty or null, the text itself
// when valid, its completion when it was cut off, else {"_raw": text}.
std::string repairArgsJSON(std::string_view args);

// Closes what a cut-off JSON text left open; none when the result would not
// be valid JSON.
std::optional<std::string> completeTruncatedJSON(std::string_view text);

// The history with every assistant tool call's arguments repaired; taken by
// value so the caller's history is never changed (move it in when it is no
// longer needed). Messages that needed no repair come back as they were.
std::vector<ChatMessage> repairToolCallArgs(std::vector<ChatMessage> msgs);

}  // namespace mivra::agent

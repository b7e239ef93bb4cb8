#pragma once
// Working modes (which methodology skill the model follows for a user
// message) and the keyword routing between the flash and pro slots. Pure
// functions, safe from any thread.

#include <string>
#include <string_view>
#include <vector>

#include "agent/chat_message.h"

namespace mivra::agent {

inline constexpr std::string_view kModeVelmaris = "velmaris";
inline constexpr std::string_view kModeOpenspec = "openspec";
inline constexpr std::string_view kModeSuperpowers = "superpowers";

// "sp"/"superpowers" -> superpowers, "spec"/"openspec" -> openspec, anything
// else (the empty text too) -> velmaris; trimmed and lower-cased first.
std::string NormalizeWorkingMode(std::string_view text);

// The note appended to a user message in the given (normalised) mode.
std::string_view workingModePrompt(std::string_view mode);

// A copy of history in which every user message ends with the note of its
// own working mode, or of defaultMode when it has none. The input is not
// changed.
std::vector<ChatMessage> renderWorkingMode(const std::vector<ChatMessage>& history, std::string_view defaultMode);

// "pro" or "flash" for a user text when no slot is pinned.
std::string_view RouteByKeyword(std::string_view text);

// Whether text asks to learn about something ("什么是…", "explain …", "…とは").
bool isLearningQuery(std::string_view text);

}  // namespace mivra::agent

#pragma once
// Small texts of the session loop.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "agent/turn_messages.h"

namespace mivra::tui {

// A table text with its verbs (%s, %d, %q) filled in order; "%%" is "%".
std::string fillText(std::string_view format, std::initializer_list<std::string_view> args);

// "重试 2/5 · reason · 3s": the delay in whole seconds, rounded half up.
std::string formatRetryNotice(const agent::RetryNoticeMsg& m);
// The note after a compaction; the agent's own in-turn one is automatic.
std::string compactDoneNote(bool automatic, int64_t turns);
// Code points of the content, reasoning and text parts of every message.
int64_t historyChars(const std::vector<agent::ChatMessage>& history);
// Line feeds become spaces; more than n runes become the first n and "…".
std::string truncTitle(std::string_view text, size_t n);

}  // namespace mivra::tui

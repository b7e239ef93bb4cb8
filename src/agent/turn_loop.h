#pragma once
// One user turn: a worker thread that asks the model, runs the tools it asks
// for and reports everything, in order, on the turn channel, until the model
// answers without needing a tool or a reminder.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "agent/agent_mode.h"
#include "agent/chat_message.h"
#include "agent/turn_options.h"
#include "agent/turn_stream.h"
#include "base/context.h"

namespace mivra::agent {

struct TurnStream {
  StreamListener Listen;          // for an event loop
  std::shared_ptr<TurnChan> Chan;  // for a reader without one
};

// Starts the worker and returns at once; never fails. The worker copies
// history (the new user message last) and closes the channel on every way
// out. Cancelling ctx ends the turn without a further message.
TurnStream StartStream(const base::Context& ctx, const std::vector<ChatMessage>& history, AgentMode mode,
                       const std::string& cwd, const TurnOptions& options);

// The max_tokens of a request: the configured maximum, lowered to what the
// window leaves after the messages and a 5 % reserve (at least 1). The tool
// list is not counted. maxTokens or w of 0 or less: maxTokens unchanged.
int64_t clampMaxTokens(int64_t maxTokens, int64_t w, const std::vector<ChatMessage>& messages);

}  // namespace mivra::agent

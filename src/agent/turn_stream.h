#pragma once
// Reading a turn channel one message at a time.

#include <functional>
#include <memory>
#include <optional>

#include "agent/turn_messages.h"

namespace mivra::agent {

// Waits for one message each time it is run; nullopt once the channel is
// closed and empty. A consumer with an event loop runs it as a command and
// runs it again after each message that neither ends the turn nor waits for
// the user (after the answer, for those that do).
using StreamListener = std::function<std::optional<StreamMsg>()>;

StreamListener ListenToStream(std::shared_ptr<TurnChan> ch);

}  // namespace mivra::agent

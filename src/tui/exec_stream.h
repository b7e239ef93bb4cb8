#pragma once
// How exec mode consumes a turn: answer pieces go to standard output as they
// arrive, the last error is kept, and nobody being there to answer, every
// approval request is refused and every question cancelled at once, so the
// turn never waits.

#include <cstdio>
#include <optional>

#include "agent/turn_messages.h"
#include "base/error.h"

namespace mivra::tui {

// Reads ch until it is closed. Returns the error of the last StreamErrMsg.
std::optional<base::Error> drainExecStream(agent::TurnChan& ch, std::FILE* out);

}  // namespace mivra::tui

#pragma once
// The web panel's setters and commands, applied on the event-loop thread.

#include <optional>

#include "term/cmd.h"
#include "tui/session_model.h"

namespace mivra::tui {

// The command of a panel action; nullopt when msg is none of them.
std::optional<term::Cmd> webActionOf(model& m, const term::Msg& msg);

}  // namespace mivra::tui

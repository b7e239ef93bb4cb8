#pragma once
// The one-column choice dialogs of the language, working mode, model pin and
// sandbox switches and of the saved provider profiles: their blocks and their
// keys. Loop thread only.

#include <optional>
#include <string>
#include <vector>

#include "term/cmd.h"
#include "term/msg.h"
#include "tui/session_model.h"

namespace mivra::tui {

// The open dialogs' blocks, lowest first, for the frame's dialog layer.
std::vector<std::string> choiceDialogBlocks(const model& m);
// True while one of these dialogs is open.
bool choiceDialogOpen(const model& m);
// The key's command when an open dialog (or a running image pull's Esc)
// takes it; nullopt when none does.
std::optional<term::Cmd> choiceDialogKey(model& m, const term::KeyMsg& k);

}  // namespace mivra::tui

#pragma once
// The web-address dialog: "IP [port]" stored in the preferences and, when
// the panel runs, applied at once by moving its listener. Event-loop thread.

#include <optional>
#include <string>

#include "term/cmd.h"
#include "term/msg.h"
#include "term/textinput.h"

namespace mivra::tui {

class model;

term::TextInput newWebConfigInput();
void openWebConfigModal(model& m);
// Saves the address; with the panel running, the command that moves it.
term::Cmd submitWebConfig(model& m);
term::Cmd webConfigKey(model& m, const term::KeyMsg& k);
std::string webConfigModalBlock(const model& m);
// The moved listener's outcome as system lines; nullopt for other messages.
std::optional<term::Cmd> onWebConfigResult(model& m, const term::Msg& msg);

}  // namespace mivra::tui

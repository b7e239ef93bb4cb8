#pragma once
// The web-address dialog: "IP [port]" stored in the preferences and, when
// the panel runs, applied at once by moving its listener. Event-loop thread.

#include <string>

#include "term/cmd.h"
#include "term/msg.h"
#include "term/textinput.h"

namespace mivra::tui {

class model;

term::TextInput newWebConfigInput();
void openWebConfigModal(model& m);
void submitWebConfig(model& m);
term::Cmd webConfigKey(model& m, const term::KeyMsg& k);
std::string webConfigModalBlock(const model& m);

}  // namespace mivra::tui

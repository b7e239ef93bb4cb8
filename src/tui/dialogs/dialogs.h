#pragma once
// The session's own dialogs (setup and provider, MCP, conversations, skills,
// reasoning, web address) as the loop sees them: the commands that open them,
// their key, paste and mouse owners, their blocks in the frame and the
// results of their background work. Event-loop thread only.

#include <string>
#include <vector>

#include "term/cmd.h"
#include "term/msg.h"

namespace mivra::tui {

class model;

// Registers the slash commands that open these dialogs into commandHandlers.
void registerDialogCommands(model& m);

// Keys: the setup dialog first, then the other open dialogs in their fixed
// order. handled is false when no dialog of these is open.
term::Cmd dialogKey(model& m, const term::KeyMsg& k, bool& handled);
// Pasted text for the setup, MCP-add, web-address and skill-add inputs;
// false when none of them takes it.
bool dialogPaste(model& m, const std::string& text);
// Mouse events are dropped while one of these dialogs is open.
bool dialogHoldsMouse(const model& m);
// The open dialogs' blocks drawn above the approval box, lowest first (the
// setup dialog is drawn below it, setupModalBlock).
std::vector<std::string> dialogBlocks(const model& m);
// Whether an open dialog owns the keyboard (the frame hides the cursor).
bool dialogOpen(const model& m);
// Results of the dialogs' background work.
term::Cmd onDialogResult(model& m, const term::Msg& msg, bool& handled);

}  // namespace mivra::tui

#pragma once
// The conversations dialog, loading a conversation into the session, and
// the two display toggles. Event-loop thread only; the store is read and
// written synchronously.

#include <string>
#include <vector>

#include "agent/chat_message.h"
#include "base/result.h"
#include "term/cmd.h"
#include "term/msg.h"

namespace mivra::tui {

class model;

// A stored history without its leading system message and without a
// leading summary message, whose text fills summary when that is empty.
std::vector<agent::ChatMessage> dropStoredHead(std::vector<agent::ChatMessage> msgs, std::string& summary);

void openSessionListModal(model& m);
void submitSessionSwitch(model& m);
void submitSessionDelete(model& m);
void startNewConversation(model& m);
void loadCurrentConversation(model& m);
// Makes id current and loads it, after the pending history save has landed
// in the conversation it belongs to (the panel's switch request uses this).
base::Status switchToConversation(model& m, const std::string& id);
// Waits until the history saves handed over so far are written: before the
// current conversation changes or goes.
void flushHistorySaves(model& m);
void toggleThinking(model& m);
term::Cmd sessionListKey(model& m, const term::KeyMsg& k);
std::string sessionListModalBlock(const model& m);

}  // namespace mivra::tui

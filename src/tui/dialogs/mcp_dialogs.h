#pragma once
// The MCP server list report, the add dialog and the delete list.
// Event-loop thread only; connecting runs on the manager's own tasks.

#include <string>

#include "term/cmd.h"
#include "term/msg.h"
#include "term/textinput.h"

namespace mivra::tui {

class model;

term::TextInput newMcpAddInput();
std::string mcpListMessage(const model& m);
void openMcpAddModal(model& m);
void submitMcpAdd(model& m);
void openMcpDeleteModal(model& m);
void submitMcpDelete(model& m);
term::Cmd mcpAddKey(model& m, const term::KeyMsg& k);
term::Cmd mcpDeleteKey(model& m, const term::KeyMsg& k);
std::string mcpAddModalBlock(const model& m);
std::string mcpDeleteModalBlock(const model& m);

}  // namespace mivra::tui

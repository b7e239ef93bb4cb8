#pragma once
// What the web panel asks of the components beside it (MCP entries, skill
// listing, search, install and delete), filled in when the session starts the
// panel. Every slot runs on a panel request thread and touches no state of
// the event loop: each reads or writes the files of its component afresh.

#include "web/server.h"
#include "web/services.h"

namespace mivra::term {
class Program;
}

namespace mivra::tui {

web::Services panelServices();

// Every panel callback, each but the file list posting one message into the
// loop of prog, which must outlive the panel.
web::Callbacks panelCallbacks(term::Program& prog);

}  // namespace mivra::tui

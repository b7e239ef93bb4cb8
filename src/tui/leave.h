#pragma once
// The program's one way out, for the interface and exec alike, on quit,
// hang-up, termination, interrupt and quit signals: nothing new is started,
// every process the program started is ended, the history kept, the
// terminal restored (never waiting on it), and the process leaves without
// running static destructors, which threads still at work (an abandoned
// turn's tool calls, a command's watcher, a web connection) may still reach.

#include <functional>
#include <memory>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace mivra::mcp {
class Manager;
}

namespace mivra::tui {

// What an exit ends besides the commands; exec has neither.
struct ExitParts {
  std::shared_ptr<mcp::Manager> mcp;
  // Writes the history as it stands; safe from any thread.
  std::function<void()> keepHistory;
};

// Ends every process the program started, before anything is written to the
// terminal: starts are closed, foreground and background commands killed by
// group and reaped, MCP servers and the sandbox container stopped, and what
// is still left below the process killed. The first caller does it within
// about bound; later and concurrent callers return once it is done.
void endChildren(const ExitParts& parts, base::Clock::duration bound);

// endChildren, the history kept, the terminal restored, then the process
// ends with status. Whoever calls first leaves; a later caller waits for
// that. Any thread.
[[noreturn]] void leaveThroughExit(int status, const ExitParts& parts);

// status, or 128 + the quit signal that started the exit, if one did.
int exitStatus(int status);

// From now on sigs ask the program to end: the first one calls onFirst
// (which starts the orderly exit). When the process is still there grace
// after it, or a second one comes, the exit is finished here: the process
// leaves through leaveThroughExit with status 128 + the first signal.
base::Status watchQuitSignals(const std::vector<int>& sigs, std::function<void()> onFirst, ExitParts parts,
                              base::Clock::duration grace);

}  // namespace mivra::tui

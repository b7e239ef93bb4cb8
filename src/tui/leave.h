#pragma once
// The interactive program's one way out, on quit, hang-up and termination
// alike: every process the session started is ended, the history written,
// the terminal restored, and the process leaves without running static
// destructors, which threads still at work (an abandoned turn's tool calls,
// a command's watcher, a web connection) may still reach.

#include <functional>
#include <memory>

#include "base/context.h"
#include "base/result.h"

namespace mivra::mcp {
class Manager;
}
namespace mivra::term {
class Program;
}

namespace mivra::tui {

// Ends every process the session started: foreground and background
// commands (killed by group and reaped), MCP servers, the sandbox container.
// Returns after at most about bound, whatever is still stuck.
void endChildren(const std::shared_ptr<mcp::Manager>& mcp, base::Clock::duration bound);

// Flushes the standard streams and ends the process with status.
[[noreturn]] void leaveNow(int status);

// From now on SIGHUP and SIGTERM ask prog to quit, and the caller's exit path
// does the rest. When the process is still there grace after the first
// signal, or a second one comes, the terminal is restored, the children
// ended, the history flushed (flushHistory: safe from any thread), and the
// process leaves with status 128 + the signal's number.
base::Status watchQuitSignals(term::Program& prog, std::shared_ptr<mcp::Manager> mcp,
                              std::function<void()> flushHistory, base::Clock::duration grace);

}  // namespace mivra::tui

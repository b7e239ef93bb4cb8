// One exec turn: the services the turn needs, the interrupt watcher, the
// turn itself and its answer on standard output.

#include <signal.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "agent/compact.h"
#include "agent/preferences.h"
#include "agent/turn_loop.h"
#include "agent/working_mode.h"
#include "base/http_client.h"
#include "base/paths.h"
#include "skill/skill.h"
#include "term/interrupt.h"
#include "tools/codegraph_tool.h"
#include "tools/command_foreground.h"
#include "tools/registry.h"
#include "tools/skill_loader.h"
#include "tui/exec.h"
#include "tui/exec_stream.h"
#include "tui/leave.h"
#include "tui/skill_setup.h"
#include "workflow/tool.h"

namespace mivra::tui {

namespace {

std::string orEmpty(base::Result<std::string> r) { return r.ok() ? std::move(r).value() : std::string(); }

// Cancels the turn at the first Ctrl+C and passes the interrupt on to the
// foreground commands still running, which sit in sessions of their own and
// would otherwise run to their end. Interrupts are taken from construction
// on; the thread that acts on them is made by Start, and one that came first
// waits in the channel for it. Ends with the turn's context; the registration
// stays, and its one-slot channel absorbs later interrupts.
class InterruptWatcher {
 public:
  InterruptWatcher() : sig_(std::make_shared<term::SignalChan>(1)) { (void)term::NotifyInterrupt(sig_); }
  void Start(base::Context ctx, base::CancelFunc cancel) {
    thread_ = std::thread([sig = sig_, ctx = std::move(ctx), cancel = std::move(cancel)] {
      if (!sig->Recv(ctx).ok()) return;
      // Cancelled first, so the turn sees the cancellation when the command returns.
      cancel();
      tools::InterruptForegroundCommands();
    });
  }
  ~InterruptWatcher() {
    if (thread_.joinable()) thread_.join();
  }
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

 private:
  std::shared_ptr<term::SignalChan> sig_;
  std::thread thread_;
};

}  // namespace

base::Status RunExec(const std::string& task, const config::Config& cfg) {
  const std::string workspace = orEmpty(base::paths::Abs("."));
  const std::string home = orEmpty(base::paths::HomeDir());
  const auto loader = workspaceSkillLoader(workspace, home);
  tools::SetSkillLoader(loader);
  tools::SetWriteContentLimit(agent::WriteContentLimitBytes(agent::WriteContentLimitFor(cfg)));
  std::string catalog = skill::buildSkillCatalog(loader.get());
  agent::RefreshPreferences(workspace);
  // In a project the code graph's warm-up starts a thread of its own.
  tools::SetCodeGraphRoot(workspace);

  // Hang-up, termination and quit end exec at once, through the exit that
  // ends what the turn started (Ctrl+C only ends the turn).
  (void)watchQuitSignals({SIGHUP, SIGTERM, SIGQUIT}, nullptr, ExitParts{}, base::Clock::duration::zero());
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  std::optional<base::Error> err;
  {
    InterruptWatcher watcher;
    agent::ChatMessage user;
    user.Role = "user";
    user.Content = task;
    agent::TurnOptions options{cfg, std::move(catalog), "", "auto", std::string(agent::kModeVelmaris),
                               workflow::handleWorkflowTool};
    agent::TurnStream turn = agent::StartStream(ctx, {user}, agent::AgentMode::Auto, workspace, options);
    // The HTTP library loads here while the turn's worker builds the prompt:
    // on this thread, which has nothing else to do until the answer streams,
    // so no thread's start stands between the two. Not before the worker is
    // made: while one thread opens a library, making another waits for it.
    // The interrupt's thread is made after it, off the way to the request.
    base::LoadHttp();
    watcher.Start(ctx, cancel);
    err = drainExecStream(*turn.Chan, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
    cancel();
  }
  if (err) return *err;
  return base::Ok();
}

}  // namespace mivra::tui

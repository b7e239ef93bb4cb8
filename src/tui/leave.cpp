#include "tui/leave.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "mcp/manager.h"
#include "term/interrupt.h"
#include "term/program.h"
#include "term/tty.h"
#include "tools/command_foreground.h"
#include "tools/sandbox_docker.h"

namespace mivra::tui {

namespace {

// Runs fn on a detached thread; the future is ready when it returned. The
// process may leave before then: the thread owns what it uses.
std::future<void> inBackground(std::function<void()> fn) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> f = done->get_future();
  std::thread([fn = std::move(fn), done] {
    fn();
    done->set_value();
  }).detach();
  return f;
}

}  // namespace

void endChildren(const std::shared_ptr<mcp::Manager>& mcp, base::Clock::duration bound) {
  const auto deadline = base::Clock::now() + bound;
  std::vector<std::future<void>> others;
  if (mcp) others.push_back(inBackground([mcp] { mcp->Shutdown(); }));
  others.push_back(inBackground([] { tools::StopSandboxContainer(); }));
  tools::EndAllCommands(bound);
  for (auto& f : others) (void)f.wait_until(deadline);
}

void leaveNow(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

base::Status watchQuitSignals(term::Program& prog, std::shared_ptr<mcp::Manager> mcp,
                              std::function<void()> flushHistory, base::Clock::duration grace) {
  auto signals = std::make_shared<term::QuitSignalChan>(2);
  MIVRA_TRY(term::NotifyQuitSignals(signals));
  // Lives until the process ends; prog outlives it, since the session's exit
  // path never returns.
  std::thread([signals, &prog, mcp = std::move(mcp), flush = std::move(flushHistory), grace] {
    std::optional<int> first = signals->Recv();
    if (!first) return;
    prog.RequestQuit();
    (void)signals->RecvFor(grace);
    // The orderly exit did not finish in time, or the user insists.
    term::RestoreTerminalNow();
    endChildren(mcp, std::chrono::seconds(1));
    if (flush) (void)inBackground(flush).wait_for(std::chrono::seconds(2));
    leaveNow(128 + *first);
  }).detach();
  return base::Ok();
}

}  // namespace mivra::tui

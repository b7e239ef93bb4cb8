#include "tui/leave.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "base/process.h"
#include "mcp/manager.h"
#include "term/interrupt.h"
#include "term/tty.h"
#include "tools/command_foreground.h"
#include "tools/sandbox_docker.h"

namespace mivra::tui {

namespace {

using namespace std::chrono_literals;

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

// The signal that started the exit, or 0.
std::atomic<int> g_quitSignal{0};

}  // namespace

void endChildren(const ExitParts& parts, base::Clock::duration bound) {
  static std::once_flag once;
  std::call_once(once, [&] {
    const auto deadline = base::Clock::now() + bound;
    // First, so that no start can fall behind the sweeps below.
    base::StopStartingProcesses();
    // A program that started no process (exec's usual turn) has no container
    // or child to end: it skips the thread and the sweep, whose reading of
    // every process's entry costs milliseconds.
    const bool started = base::AnyProcessStarted();
    std::vector<std::future<void>> others;
    if (parts.mcp) others.push_back(inBackground([mcp = parts.mcp] { mcp->Shutdown(); }));
    if (started) others.push_back(inBackground([] { tools::StopSandboxContainer(); }));
    tools::EndAllCommands(bound);
    for (auto& f : others) (void)f.wait_until(deadline);
    // What no registry knows: a server still starting, the code graph's
    // build, a client stuck past its bound.
    if (started) base::KillDescendants(500ms);
  });
}

void leaveThroughExit(int status, const ExitParts& parts) {
  static std::atomic<bool> taken{false};
  if (taken.exchange(true)) {
    for (;;) pause();  // the first caller ends the process
  }
  endChildren(parts, 3s);
  // The abandoned turn hands over its history once the exit ended the call
  // it waited on; a loaded machine may take seconds.
  if (parts.keepHistory) (void)inBackground(parts.keepHistory).wait_for(5s);
  term::RestoreTerminalWithin(1000ms);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

int exitStatus(int status) {
  const int sig = g_quitSignal.load();
  return sig != 0 ? 128 + sig : status;
}

base::Status watchQuitSignals(const std::vector<int>& sigs, std::function<void()> onFirst, ExitParts parts,
                              base::Clock::duration grace) {
  auto signals = std::make_shared<term::QuitSignalChan>(2);
  MIVRA_TRY(term::NotifyQuitSignals(signals, sigs));
  // Lives until the process ends.
  std::thread([signals, onFirst = std::move(onFirst), parts = std::move(parts), grace] {
    std::optional<int> first = signals->Recv();
    if (!first) return;
    int expected = 0;
    g_quitSignal.compare_exchange_strong(expected, *first);
    if (onFirst) onFirst();
    (void)signals->RecvFor(grace);
    // The orderly exit did not finish in time, or the user insists.
    leaveThroughExit(exitStatus(0), parts);
  }).detach();
  return base::Ok();
}

}  // namespace mivra::tui

#include "term/interrupt.h"

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/wake_pipe.h"
#include "term/tty.h"

namespace mivra::term {

namespace {

// Runs for the life of the program on a detached thread: each wake-up of the
// pipe calls send, which may do what a signal handler may not.
void serveWakeUps(const base::WakePipe* wake, void (*send)()) {
  for (;;) {
    pollfd fd{wake->ReadFd(), POLLIN, 0};
    if (::poll(&fd, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    wake->Drain();
    send();
  }
}

// A new pipe with serveWakeUps on it. Never destroyed: a handler and the
// thread may use it while the program exits.
base::Result<const base::WakePipe*> startWakeUps(const std::string& what, void (*send)()) {
  auto wake = std::make_unique<base::WakePipe>(MIVRA_TRY_CTX(what, base::WakePipe::Make()));
  try {
    std::thread(serveWakeUps, wake.get(), send).detach();
  } catch (const std::system_error& e) {
    return base::Error(what + ": " + e.what());
  }
  return wake.release();
}

void setHandler(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, nullptr);
}

// The handler only wakes this pipe; the service thread turns wake-ups into
// channel sends, which are not async-signal-safe.
std::atomic<const base::WakePipe*> g_wake{nullptr};

void onInterrupt(int) {
  if (const base::WakePipe* w = g_wake.load(std::memory_order_relaxed)) w->Wake();
}

struct Registry {
  std::mutex mu;
  std::vector<std::shared_ptr<SignalChan>> chans;  // guarded by mu
  bool started = false;                            // guarded by mu
};

// Never destroyed: the service thread may still read it while the program exits.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

void sendInterrupt() {
  std::vector<std::shared_ptr<SignalChan>> chans;
  {
    std::lock_guard lock(registry().mu);
    chans = registry().chans;
  }
  for (const auto& ch : chans) ch->TrySend(ConsoleSignal::kInterrupt);
}

// Called with the registry lock held.
base::Status startLocked(Registry& r) {
  if (r.started) return base::Ok();
  g_wake.store(MIVRA_TRY(startWakeUps("interrupt notification", sendInterrupt)));
  r.started = true;
  return base::Ok();
}

}  // namespace

base::Status NotifyInterrupt(std::shared_ptr<SignalChan> ch) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  MIVRA_TRY(startLocked(r));
  r.chans.push_back(std::move(ch));
  if (r.chans.size() == 1) setHandler(SIGINT, onInterrupt);
  return base::Ok();
}

void StopInterruptNotify(const std::shared_ptr<SignalChan>& ch) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  auto it = std::find(r.chans.begin(), r.chans.end(), ch);
  if (it == r.chans.end()) return;
  r.chans.erase(it);
  if (r.chans.empty()) setHandler(SIGINT, SIG_DFL);
}

namespace {

// As for interrupts: the handler records the signal and wakes the pipe, the
// service thread sends. Never destroyed.
std::atomic<const base::WakePipe*> g_quit_wake{nullptr};
std::atomic<int> g_quit_signal{0};

void onQuitSignal(int sig) {
  g_quit_signal.store(sig, std::memory_order_relaxed);
  if (const base::WakePipe* w = g_quit_wake.load(std::memory_order_relaxed)) w->Wake();
}

struct QuitReceiver {
  std::mutex mu;
  std::shared_ptr<QuitSignalChan> ch;  // guarded by mu
};

QuitReceiver& quitReceiver() {
  static QuitReceiver* r = new QuitReceiver;
  return *r;
}

void sendQuit() {
  std::shared_ptr<QuitSignalChan> ch;
  {
    std::lock_guard lock(quitReceiver().mu);
    ch = quitReceiver().ch;
  }
  if (ch) (void)ch->TrySend(g_quit_signal.load(std::memory_order_relaxed));
}

}  // namespace

base::Status NotifyQuitSignals(std::shared_ptr<QuitSignalChan> ch, const std::vector<int>& sigs) {
  QuitReceiver& r = quitReceiver();
  std::lock_guard lock(r.mu);
  r.ch = std::move(ch);
  if (g_quit_wake.load() == nullptr) g_quit_wake.store(MIVRA_TRY(startWakeUps("quit notification", sendQuit)));
  LeaveQuitSignalsToTheirOwner(sigs);
  for (int sig : sigs) setHandler(sig, onQuitSignal);
  return base::Ok();
}

void IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace mivra::term

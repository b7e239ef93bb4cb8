#include "platform/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "base/fd.h"

namespace mivra::platform {

namespace {

// The handler only writes a byte to this pipe; the service thread turns bytes
// into channel sends, which are not async-signal-safe.
std::atomic<int> g_wake_fd{-1};

void onInterrupt(int) {
  int saved = errno;
  int fd = g_wake_fd.load(std::memory_order_relaxed);
  if (fd >= 0) (void)!::write(fd, "i", 1);
  errno = saved;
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

void deliver(int read_fd) {
  char buf[64];
  for (;;) {
    base::Result<size_t> n = base::ReadSome(read_fd, buf, sizeof buf);
    if (!n.ok() || *n == 0) return;
    std::vector<std::shared_ptr<SignalChan>> chans;
    {
      std::lock_guard lock(registry().mu);
      chans = registry().chans;
    }
    for (const auto& ch : chans) ch->TrySend(ConsoleSignal::kInterrupt);
  }
}

// Called with the registry lock held.
base::Status startLocked(Registry& r) {
  if (r.started) return base::Ok();
  base::Pipe p = MIVRA_TRY(base::MakePipe());
  MIVRA_TRY(base::SetNonBlocking(p.write.Get()));
  int read_fd = p.read.Release();
  try {
    std::thread(deliver, read_fd).detach();
  } catch (const std::system_error& e) {
    ::close(read_fd);
    return base::Error(std::string("interrupt notification: ") + e.what());
  }
  g_wake_fd.store(p.write.Release());
  r.started = true;
  return base::Ok();
}

void setHandler(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

base::Status NotifyInterrupt(std::shared_ptr<SignalChan> ch) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  MIVRA_TRY(startLocked(r));
  r.chans.push_back(std::move(ch));
  if (r.chans.size() == 1) setHandler(onInterrupt);
  return base::Ok();
}

void StopInterruptNotify(const std::shared_ptr<SignalChan>& ch) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  auto it = std::find(r.chans.begin(), r.chans.end(), ch);
  if (it == r.chans.end()) return;
  r.chans.erase(it);
  if (r.chans.empty()) setHandler(SIG_DFL);
}

void IgnoreBrokenPipe() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace mivra::platform

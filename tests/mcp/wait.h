#pragma once
// Waits with a deadline, so that a test of a background effect never hangs.

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace mivra::mcp::testing {

// True once pred holds; false after about ten seconds.
template <typename Pred>
bool Eventually(Pred pred) {
  for (int i = 0; i < 1000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// True once the process is gone and reaped (a zombie still counts as there).
inline bool ProcessGone(int pid) {
  return Eventually([pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; });
}

}  // namespace mivra::mcp::testing

#include "base/timer.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace mivra::base {
namespace detail {

struct TimerEntry {
  std::function<void()> fn;
  Clock::time_point when;
  // Guarded by the service mutex.
  bool pending = true;
  bool running = false;
  std::thread::id runner;
};

}  // namespace detail

namespace {

using detail::TimerEntry;

// The service thread lives until the process exits; it is detached because
// joining it from a static destructor could wait on a callback that needs
// state already destroyed.
class TimerService {
 public:
  static TimerService& Get() {
    static TimerService* s = new TimerService();  // never destroyed, see above
    return *s;
  }

  void Add(const std::shared_ptr<TimerEntry>& e) {
    std::lock_guard lock(mu_);
    queue_.emplace(e->when, e);
    cv_.notify_all();
  }

  bool Stop(const std::shared_ptr<TimerEntry>& e) {
    std::unique_lock lock(mu_);
    if (e->pending) {
      e->pending = false;
      for (auto it = queue_.lower_bound(e->when); it != queue_.end() && it->first == e->when; ++it) {
        if (it->second == e) {
          queue_.erase(it);
          break;
        }
      }
      return true;
    }
    if (e->running && e->runner != std::this_thread::get_id()) {
      done_cv_.wait(lock, [&] { return !e->running; });
    }
    return false;
  }

 private:
  TimerService() { std::thread([this] { loop(); }).detach(); }

  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = queue_.begin();
      // Copied: Stop() may erase the entry while this thread sleeps.
      const Clock::time_point when = first->first;
      if (Clock::now() < when) {
        cv_.wait_until(lock, when);
        continue;
      }
      std::shared_ptr<TimerEntry> e = first->second;
      queue_.erase(first);
      e->pending = false;
      e->running = true;
      e->runner = std::this_thread::get_id();
      lock.unlock();
      e->fn();
      lock.lock();
      e->running = false;
      e->fn = nullptr;  // release captured state promptly
      done_cv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  std::multimap<Clock::time_point, std::shared_ptr<TimerEntry>> queue_;
};

}  // namespace

bool Timer::Stop() {
  if (!entry_) return false;
  return TimerService::Get().Stop(entry_);
}

Timer AfterFunc(Clock::duration d, std::function<void()> fn) {
  auto e = std::make_shared<TimerEntry>();
  e->fn = std::move(fn);
  e->when = Clock::now() + d;
  TimerService::Get().Add(e);
  return Timer(e);
}

}  // namespace mivra::base

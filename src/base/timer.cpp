#include "base/timer.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace mivra::base {
namespace detail {

struct TimerEntry {
  // Taken out, and destroyed outside the mutex, by whichever comes first: the
  // service thread once the entry is due, or Stop() while it is pending.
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
      std::function<void()> unused = std::move(e->fn);
      e->fn = nullptr;
      lock.unlock();  // the captured state goes outside the lock, as in loop()
      return true;
    }
    if (e->running && e->runner != std::this_thread::get_id()) {
      done_cv_.wait(lock, [&] { return !e->running; });
    }
    return false;
  }

  size_t Pending() {
    std::lock_guard lock(mu_);
    return queue_.size();
  }

 private:
  TimerService() { std::thread([this] { loop(); }).detach(); }

  // Callbacks run, and their captured state is destroyed, without the lock:
  // destroying that state may wait for a thread that is stopping a timer.
  void loop() {
    for (;;) {
      std::shared_ptr<TimerEntry> e = nextDue();
      {
        std::function<void()> fn = std::move(e->fn);
        e->fn = nullptr;
        fn();
      }  // captured state released here, still counted as running
      {
        std::lock_guard lock(mu_);
        e->running = false;
      }
      done_cv_.notify_all();
    }
  }

  // Waits for the earliest deadline and takes its entry off the queue, marked
  // as running on this thread.
  std::shared_ptr<TimerEntry> nextDue() {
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
      std::shared_ptr<TimerEntry> e = std::move(first->second);
      queue_.erase(first);
      e->pending = false;
      e->running = true;
      e->runner = std::this_thread::get_id();
      return e;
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

size_t PendingTimerCount() { return TimerService::Get().Pending(); }

struct IdleTimer::State {
  State(Clock::duration d, std::function<void()> f) : period(d), fn(std::move(f)) {}

  // Runs at a deadline: fires when the whole period passed since the last
  // touch, else sleeps again for what is left of it.
  static void expire(const std::shared_ptr<State>& s) {
    std::lock_guard lock(s->mu);
    if (s->stopped) return;
    const Clock::duration idleFor = Clock::now() - Clock::time_point(Clock::duration(s->last.load()));
    if (idleFor >= s->period) {
      s->stopped = true;
      s->fn();
      return;
    }
    arm(s, s->period - idleFor);
  }

  // With mu held.
  static void arm(const std::shared_ptr<State>& s, Clock::duration after) {
    s->timer = AfterFunc(after, [w = std::weak_ptr<State>(s)] {
      if (std::shared_ptr<State> s = w.lock()) expire(s);
    });
  }

  const Clock::duration period;
  const std::function<void()> fn;
  std::atomic<Clock::rep> last{Clock::now().time_since_epoch().count()};
  std::mutex mu;
  Timer timer;           // guarded by mu
  bool stopped = false;  // guarded by mu
};

IdleTimer::IdleTimer(Clock::duration d, std::function<void()> fn)
    : state_(std::make_shared<State>(d, std::move(fn))) {
  std::lock_guard lock(state_->mu);
  State::arm(state_, d);
}

IdleTimer::~IdleTimer() { Stop(); }

void IdleTimer::Touch() { state_->last.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }

void IdleTimer::Stop() {
  Timer t;
  {
    std::lock_guard lock(state_->mu);
    state_->stopped = true;
    t = std::move(state_->timer);
  }
  // Outside the lock: a deadline that is running waits for it.
  t.Stop();
}

}  // namespace mivra::base

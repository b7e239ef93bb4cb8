#pragma once
// "Run this after D unless stopped." One process-wide service thread runs the
// callbacks in deadline order; callbacks must be short and must not block
// (post a message, cancel a context, notify a channel).
// AfterFunc and Stop are safe from any thread; a Timer handle has one owner.

#include <cstddef>
#include <functional>
#include <memory>

#include "base/context.h"

namespace mivra::base {

namespace detail {
struct TimerEntry;
}

class [[nodiscard]] Timer {
 public:
  Timer() = default;
  Timer(Timer&&) noexcept = default;
  Timer& operator=(Timer&&) noexcept = default;
  // Dropping a Timer does not stop it; call Stop() for that.
  ~Timer() = default;

  // Stops the timer. True when it was stopped before its callback started.
  // After Stop() returns the callback is not running (unless Stop is called
  // from the callback itself).
  bool Stop();

 private:
  friend Timer AfterFunc(Clock::duration d, std::function<void()> fn);
  explicit Timer(std::shared_ptr<detail::TimerEntry> e) : entry_(std::move(e)) {}
  std::shared_ptr<detail::TimerEntry> entry_;
};

Timer AfterFunc(Clock::duration d, std::function<void()> fn);

// How many timers wait for their deadline; for diagnostics and tests.
size_t PendingTimerCount();

// Calls fn once when Touch() was not called for a whole period d (counted
// from construction). One timer serves the whole watch: at its deadline it
// looks at the last touch and sleeps again for what is left, so a touch is
// one atomic store, however often it comes. After Stop() (or destruction)
// returns, fn is not running and never will. Touch from any thread.
class IdleTimer {
 public:
  IdleTimer(Clock::duration d, std::function<void()> fn);
  ~IdleTimer();
  IdleTimer(const IdleTimer&) = delete;
  IdleTimer& operator=(const IdleTimer&) = delete;

  void Touch();
  void Stop();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace mivra::base

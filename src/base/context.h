#pragma once
// Cancellation with a cause and deadlines, shared by every long job.
//
// A Context is a cheap handle (copies share state). Cancelling a parent cancels
// all of its children; a child never cancels its parent. Safe from any thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "base/error.h"

namespace mivra::base {

namespace detail {
struct ContextState;
}

using Clock = std::chrono::steady_clock;

// Keeps an OnDone callback registered; unregisters on destruction. After the
// destructor returns the callback is not running and will never run.
class [[nodiscard]] Subscription {
 public:
  Subscription() = default;
  Subscription(Subscription&& o) noexcept;
  Subscription& operator=(Subscription&& o) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription();
  void Reset();

 private:
  friend class Context;
  Subscription(std::shared_ptr<detail::ContextState> st, uint64_t id) : state_(std::move(st)), id_(id) {}
  std::shared_ptr<detail::ContextState> state_;
  uint64_t id_ = 0;
};

class Context {
 public:
  // A context that is never cancelled and has no deadline.
  static Context Background();

  // True once cancelled or past the deadline.
  bool Done() const;

  // Why the context ended: ErrCanceled() or ErrDeadlineExceeded(); nullopt while live.
  std::optional<Error> Err() const;

  // The cause given to Cancel (wrapping nothing else), or Err() when none was given.
  std::optional<Error> Cause() const;

  std::optional<Clock::time_point> Deadline() const;

  // Blocks until done.
  void Wait() const;
  // Blocks until done or until d passed; true when done.
  bool WaitFor(Clock::duration d) const;

  // Runs fn once when the context ends (on the cancelling thread, or at once on
  // this thread when already done). fn must not block for long.
  Subscription OnDone(std::function<void()> fn) const;

 private:
  friend class CancelFunc;
  friend std::pair<Context, class CancelFunc> WithCancel(const Context&);
  friend std::pair<Context, CancelFunc> WithDeadline(const Context&, Clock::time_point);
  explicit Context(std::shared_ptr<detail::ContextState> st) : state_(std::move(st)) {}
  std::shared_ptr<detail::ContextState> state_;
};

// Cancels its context. Copyable; cancelling twice keeps the first cause.
class CancelFunc {
 public:
  CancelFunc() = default;
  void operator()() const;
  void Cancel(const Error& cause) const;

 private:
  friend std::pair<Context, CancelFunc> WithCancel(const Context&);
  friend std::pair<Context, CancelFunc> WithDeadline(const Context&, Clock::time_point);
  explicit CancelFunc(std::shared_ptr<detail::ContextState> st) : state_(std::move(st)) {}
  std::shared_ptr<detail::ContextState> state_;
};

std::pair<Context, CancelFunc> WithCancel(const Context& parent);
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration d);

}  // namespace mivra::base

#include "base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "base/timer.h"

namespace mivra::base {
namespace detail {

struct ContextState {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::optional<Error> err;
  std::optional<Error> cause;
  std::optional<Clock::time_point> deadline;
  std::map<uint64_t, std::function<void()>> callbacks;
  uint64_t next_id = 1;
  // Set while callbacks run, so that unsubscribing waits for them (except
  // from inside a callback, which would deadlock).
  bool firing = false;
  std::thread::id firing_thread;

  Subscription parent_sub;  // keeps the link to the parent alive
  Timer deadline_timer;

  void cancel(const Error& e, const Error& c) {
    std::map<uint64_t, std::function<void()>> fns;
    Timer timer;
    {
      std::lock_guard lock(mu);
      if (done) return;
      timer = std::move(deadline_timer);
      done = true;
      err = e;
      cause = c;
      fns.swap(callbacks);
      firing = true;
      firing_thread = std::this_thread::get_id();
    }
    cv.notify_all();
    for (auto& [id, fn] : fns) fn();
    {
      std::lock_guard lock(mu);
      firing = false;
    }
    cv.notify_all();
    timer.Stop();
  }
};

}  // namespace detail

using detail::ContextState;

Subscription::Subscription(Subscription&& o) noexcept : state_(std::move(o.state_)), id_(o.id_) {}

Subscription& Subscription::operator=(Subscription&& o) noexcept {
  if (this != &o) {
    Reset();
    state_ = std::move(o.state_);
    id_ = o.id_;
  }
  return *this;
}

Subscription::~Subscription() { Reset(); }

void Subscription::Reset() {
  if (!state_) return;
  {
    std::unique_lock lock(state_->mu);
    if (state_->callbacks.erase(id_) == 0 && state_->firing &&
        state_->firing_thread != std::this_thread::get_id()) {
      state_->cv.wait(lock, [&] { return !state_->firing; });
    }
  }
  state_.reset();
}

Context Context::Background() { return Context(nullptr); }

bool Context::Done() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mu);
  return state_->done;
}

std::optional<Error> Context::Err() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mu);
  return state_->err;
}

std::optional<Error> Context::Cause() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mu);
  return state_->cause;
}

std::optional<Clock::time_point> Context::Deadline() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

void Context::Wait() const {
  if (!state_) {
    // Never done: block forever, as waiting on a background context means.
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    cv.wait(lock, [] { return false; });
  }
  std::unique_lock lock(state_->mu);
  state_->cv.wait(lock, [&] { return state_->done; });
}

bool Context::WaitFor(Clock::duration d) const {
  if (!state_) {
    std::this_thread::sleep_for(d);
    return false;
  }
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, d, [&] { return state_->done; });
}

Subscription Context::OnDone(std::function<void()> fn) const {
  if (!state_) return {};
  {
    std::lock_guard lock(state_->mu);
    if (!state_->done) {
      uint64_t id = state_->next_id++;
      state_->callbacks.emplace(id, std::move(fn));
      return Subscription(state_, id);
    }
  }
  fn();
  return {};
}

void CancelFunc::operator()() const {
  if (state_) state_->cancel(ErrCanceled(), ErrCanceled());
}

void CancelFunc::Cancel(const Error& cause) const {
  if (state_) state_->cancel(ErrCanceled(), cause);
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto st = std::make_shared<ContextState>();
  if (parent.state_) {
    std::weak_ptr<ContextState> weak = st;
    auto parent_state = parent.state_;
    {
      std::lock_guard lock(parent_state->mu);
      st->deadline = parent_state->deadline;
    }
    st->parent_sub = parent.OnDone([weak, parent_state] {
      auto child = weak.lock();
      if (!child) return;
      // Read outside the parent's lock: cancel() released it before firing.
      std::optional<Error> e, c;
      {
        std::lock_guard lock(parent_state->mu);
        e = parent_state->err;
        c = parent_state->cause;
      }
      child->cancel(e.value_or(ErrCanceled()), c.value_or(ErrCanceled()));
    });
  }
  return {Context(st), CancelFunc(st)};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline) {
  auto [ctx, cancel] = WithCancel(parent);
  auto st = ctx.state_;
  {
    std::lock_guard lock(st->mu);
    if (st->deadline && *st->deadline <= deadline) return {ctx, cancel};  // parent ends first
    st->deadline = deadline;
    if (st->done) return {ctx, cancel};  // made from a finished parent: nothing left to time
  }
  std::weak_ptr<ContextState> weak = st;
  auto fire = [weak] {
    if (auto s = weak.lock()) s->cancel(ErrDeadlineExceeded(), ErrDeadlineExceeded());
  };
  auto now = Clock::now();
  if (deadline <= now) {
    fire();
  } else {
    Timer t = AfterFunc(deadline - now, fire);
    std::unique_lock lock(st->mu);
    if (!st->done) {
      st->deadline_timer = std::move(t);
      return {ctx, cancel};
    }
    // Cancelled meanwhile: cancel() found no timer to stop.
    lock.unlock();
    t.Stop();
  }
  return {ctx, cancel};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration d) {
  return WithDeadline(parent, Clock::now() + d);
}

}  // namespace mivra::base

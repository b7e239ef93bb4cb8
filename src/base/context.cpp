/*
 * Implements cancellation as shared state: contexts, cancel functions and subscriptions point to
 * one locked record, and a null pointer stands for a context that cannot end. Every ending,
 * whether by call, timer or parent, goes through one cancel step that records error and cause,
 * wakes waiters and then runs the registered callbacks. A child is linked by a callback on its
 * parent, so cancellation travels down the tree through that same step. The lock is released
 * before callbacks run, since they may read the context again.
 */
#include "base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "base/guarded.h"
#include "base/timer.h"

namespace mivra::base {
namespace detail {

// Everything the cancelling thread and the context's users share.
struct ContextFields {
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
  Timer deadline_timer;
};

struct ContextState {
  Guarded<ContextFields> fields;
  std::condition_variable cv;  // signals done, and the end of firing
  Subscription parent_sub;     // keeps the link to the parent alive; set before the state is shared

  // The first call wins; later ones return at the done check, so error and cause stay as first
  // set.
  void cancel(const Error& e, const Error& c) {
    std::map<uint64_t, std::function<void()>> fns;
    Timer timer;
    {
      auto f = fields.Lock();
      if (f->done) return;
      // Moved out under the lock so that Stop runs after it is released; the timer's own callback
      // takes this lock too.
      timer = std::move(f->deadline_timer);
      f->done = true;
      f->err = e;
      f->cause = c;
      fns.swap(f->callbacks);
      f->firing = true;
      f->firing_thread = std::this_thread::get_id();
    }
    cv.notify_all();
    // Runs in registration order, because ids ascend. Waiters were already woken, so Wait can
    // return while callbacks still run.
    for (auto& [id, fn] : fns) fn();
    fields.Lock()->firing = false;
    cv.notify_all();
    timer.Stop();
  }
};

}  // namespace detail

using detail::ContextFields;
using detail::ContextState;

// The source keeps its id but loses its state, which makes its own Reset do nothing.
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
    auto f = state_->fields.Lock();
    // Nothing erased means cancel already took the callback. The wait then lasts until the whole
    // batch has run, not just this one.
    if (f->callbacks.erase(id_) == 0 && f->firing && f->firing_thread != std::this_thread::get_id()) {
      f.Wait(state_->cv, [](const ContextFields& g) { return !g.firing; });
    }
  }
  state_.reset();
}

Context Context::Background() { return Context(nullptr); }

bool Context::Done() const {
  if (!state_) return false;
  return state_->fields.Lock()->done;
}

std::optional<Error> Context::Err() const {
  if (!state_) return std::nullopt;
  return state_->fields.Lock()->err;
}

std::optional<Error> Context::Cause() const {
  if (!state_) return std::nullopt;
  return state_->fields.Lock()->cause;
}

std::optional<Clock::time_point> Context::Deadline() const {
  if (!state_) return std::nullopt;
  return state_->fields.Lock()->deadline;
}

void Context::Wait() const {
  if (!state_) {
    // Never done: block forever, as waiting on a background context means.
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    cv.wait(lock, [] { return false; });
  }
  state_->fields.Lock().Wait(state_->cv, [](const ContextFields& f) { return f.done; });
}

bool Context::WaitFor(Clock::duration d) const {
  if (!state_) {
    std::this_thread::sleep_for(d);
    return false;
  }
  return state_->fields.Lock().WaitFor(state_->cv, d, [](const ContextFields& f) { return f.done; });
}

// The done check and the registration share one lock, so a callback is either taken by cancel or
// run here, not lost between them.
Subscription Context::OnDone(std::function<void()> fn) const {
  if (!state_) return {};
  {
    auto f = state_->fields.Lock();
    if (!f->done) {
      uint64_t id = f->next_id++;
      f->callbacks.emplace(id, std::move(fn));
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
    // Weak, because the child's subscription already holds the parent; a strong pointer back would
    // keep abandoned children alive until the parent ends.
    std::weak_ptr<ContextState> weak = st;
    auto parent_state = parent.state_;
    const std::optional<Clock::time_point> inherited = parent_state->fields.Lock()->deadline;
    st->fields.Lock()->deadline = inherited;
    // With a finished parent this runs at once, so the child is returned already cancelled.
    st->parent_sub = parent.OnDone([weak, parent_state] {
      auto child = weak.lock();
      if (!child) return;
      // Read outside the parent's lock: cancel() released it before firing.
      std::optional<Error> e, c;
      {
        auto p = parent_state->fields.Lock();
        e = p->err;
        c = p->cause;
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
    auto f = st->fields.Lock();
    // With a parent ending in 5 s and a request for 10 s, the child keeps 5 s and needs no timer;
    // a request for 3 s goes on to set one.
    if (f->deadline && *f->deadline <= deadline) return {ctx, cancel};  // parent ends first
    f->deadline = deadline;
    if (f->done) return {ctx, cancel};  // made from a finished parent: nothing left to time
  }
  // The state owns the timer, so a strong pointer in its callback would form a cycle.
  std::weak_ptr<ContextState> weak = st;
  auto fire = [weak] {
    if (auto s = weak.lock()) s->cancel(ErrDeadlineExceeded(), ErrDeadlineExceeded());
  };
  auto now = Clock::now();
  if (deadline <= now) {
    fire();
  } else {
    Timer t = AfterFunc(deadline - now, fire);
    {
      auto f = st->fields.Lock();
      // The timer is already running here, so it or the parent may have ended the context before
      // the timer is stored.
      if (!f->done) {
        f->deadline_timer = std::move(t);
        return {ctx, cancel};
      }
    }
    // Cancelled meanwhile: cancel() found no timer to stop.
    t.Stop();
  }
  return {ctx, cancel};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration d) {
  return WithDeadline(parent, Clock::now() + d);
}

}  // namespace mivra::base

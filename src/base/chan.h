#pragma once
// Chan<T>: a bounded FIFO between threads, with close. OneSlot<T>: the
// one-value reply channel (an approval, an answer).
//
// Closing keeps buffered values receivable; a receive reports "closed" only
// once the channel is closed and empty. Sends on a closed channel fail.
// Share a channel between threads through std::shared_ptr.
//
// The waiting forms agree in what they report: Send gives Ok or ErrClosed()
// (or the context's error); Recv(ctx) and RecvFor give the value, ErrClosed()
// once closed and drained, or the context's error / ErrDeadlineExceeded().

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <optional>
#include <utility>

#include "base/context.h"
#include "base/guarded.h"
#include "base/result.h"

namespace mivra::base {

template <typename T>
class Chan {
 public:
  explicit Chan(size_t capacity) : cap_(capacity == 0 ? 1 : capacity) {}
  Chan(const Chan&) = delete;
  Chan& operator=(const Chan&) = delete;

  // Blocks while full. ErrClosed() when the channel is (or becomes) closed; the value is dropped.
  Status Send(T v) {
    auto st = state_.Lock();
    st.Wait(not_full_, [&](const State& s) { return s.closed || s.q.size() < cap_; });
    return push(st, std::move(v));
  }

  // Like Send, but also gives up when ctx ends, with the context's error.
  Status Send(const Context& ctx, T v) {
    {
      // With room there is nothing to wait for, and nothing to be woken by.
      auto st = state_.Lock();
      if (st->closed || st->q.size() < cap_) return push(st, std::move(v));
    }
    Subscription sub = ctx.OnDone([this] { wakeAll(); });
    auto st = state_.Lock();
    st.Wait(not_full_, [&](const State& s) { return s.closed || s.q.size() < cap_ || ctx.Done(); });
    if (!st->closed && st->q.size() >= cap_) return *ctx.Err();
    return push(st, std::move(v));
  }

  // Never blocks. False when full or closed.
  bool TrySend(T v) {
    auto st = state_.Lock();
    if (st->q.size() >= cap_) return false;
    return push(st, std::move(v)).ok();
  }

  // Never blocks: queues the values from first on, in order, until one does
  // not fit; one lock and one wake-up for all. How many were queued (0 when closed).
  template <typename It>
  size_t TrySendMany(It first, It last) {
    auto st = state_.Lock();
    if (st->closed) return 0;
    size_t n = 0;
    for (; first != last && st->q.size() < cap_; ++first, ++n) st->q.push_back(*first);
    st.Unlock();
    if (n > 0) not_empty_.notify_all();
    return n;
  }

  // Blocks for a value; nullopt once closed and drained.
  std::optional<T> Recv() {
    auto st = state_.Lock();
    st.Wait(not_empty_, [](const State& s) { return s.closed || !s.q.empty(); });
    return pop(st);
  }

  // Like Recv, but also gives up when ctx ends: ErrClosed() or the context's error.
  Result<T> Recv(const Context& ctx) {
    Subscription sub = ctx.OnDone([this] { wakeAll(); });
    auto st = state_.Lock();
    st.Wait(not_empty_, [&](const State& s) { return s.closed || !s.q.empty() || ctx.Done(); });
    return popOr(st, [&] { return *ctx.Err(); });
  }

  // Waits at most d: ErrClosed() once closed and drained, ErrDeadlineExceeded() when d passed.
  Result<T> RecvFor(Clock::duration d) {
    auto st = state_.Lock();
    st.WaitFor(not_empty_, d, [](const State& s) { return s.closed || !s.q.empty(); });
    return popOr(st, [] { return ErrDeadlineExceeded(); });
  }

  std::optional<T> TryRecv() {
    auto st = state_.Lock();
    return pop(st);
  }

  // The value at the front when one is queued and take(value) holds; the
  // value stays queued otherwise. take runs with the channel's lock held.
  template <typename Take>
  std::optional<T> TryRecvIf(Take take) {
    auto st = state_.Lock();
    if (st->q.empty() || !take(std::as_const(st->q.front()))) return std::nullopt;
    return pop(st);
  }

  // Waits until a value is queued, the channel is closed, or deadline passes
  // (none: no time limit), then moves every queued value to the end of out.
  // Returns how many were taken; 0 on time-out or once closed and drained.
  size_t TakeAllUntil(std::optional<Clock::time_point> deadline, std::deque<T>& out) {
    auto st = state_.Lock();
    auto ready = [](const State& s) { return s.closed || !s.q.empty(); };
    if (deadline) {
      st.WaitUntil(not_empty_, *deadline, ready);
    } else {
      st.Wait(not_empty_, ready);
    }
    const size_t n = st->q.size();
    for (T& v : st->q) out.push_back(std::move(v));
    st->q.clear();
    st.Unlock();
    if (n > 0) not_full_.notify_all();
    return n;
  }

  // Idempotent. Wakes every waiting sender and receiver.
  void Close() {
    state_.Lock()->closed = true;
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  bool Closed() const { return state_.Lock()->closed; }

  size_t Size() const { return state_.Lock()->q.size(); }

  size_t Capacity() const { return cap_; }

 private:
  struct State {
    std::deque<T> q;
    bool closed = false;
  };
  using Locked = typename Guarded<State>::template Access<State>;

  Status push(Locked& st, T&& v) {
    if (st->closed) return ErrClosed();
    st->q.push_back(std::move(v));
    st.Unlock();
    not_empty_.notify_one();
    return Ok();
  }

  std::optional<T> pop(Locked& st) {
    if (st->q.empty()) return std::nullopt;
    std::optional<T> v(std::move(st->q.front()));
    st->q.pop_front();
    st.Unlock();
    not_full_.notify_one();
    return v;
  }

  // The value at the front; when there is none, ErrClosed() once closed,
  // else the error that ended the wait.
  template <typename WhyEmpty>
  Result<T> popOr(Locked& st, WhyEmpty why) {
    if (std::optional<T> v = pop(st)) return std::move(*v);
    if (st->closed) return ErrClosed();
    return why();
  }

  // Taking the lock before notifying closes the gap between a waiter's
  // predicate check and its sleep.
  void wakeAll() {
    { auto st = state_.Lock(); }
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  const size_t cap_;
  Guarded<State> state_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
};

// A channel that holds one value: the reply to one request.
template <typename T>
class OneSlot : public Chan<T> {
 public:
  OneSlot() : Chan<T>(1) {}
};

}  // namespace mivra::base

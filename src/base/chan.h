#pragma once
// Chan<T>: a bounded FIFO between threads, with close. OneSlot<T>: the
// one-value reply channel (an approval, an answer).
//
// Closing keeps buffered values receivable; a receive reports "closed" only
// once the channel is closed and empty. Sends on a closed channel fail.
// Share a channel between threads through std::shared_ptr.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "base/context.h"
#include "base/result.h"

namespace mivra::base {

template <typename T>
class Chan {
 public:
  explicit Chan(size_t capacity) : cap_(capacity == 0 ? 1 : capacity) {}
  Chan(const Chan&) = delete;
  Chan& operator=(const Chan&) = delete;

  // Blocks while full. False when the channel is (or becomes) closed; the value is dropped.
  bool Send(T v) {
    std::unique_lock lock(mu_);
    not_full_.wait(lock, [&] { return closed_ || q_.size() < cap_; });
    return pushLocked(lock, std::move(v));
  }

  // Like Send, but also gives up when ctx ends: ErrClosed() or the context's error.
  Status Send(const Context& ctx, T v) {
    Subscription sub = ctx.OnDone([this] { wakeAll(); });
    std::unique_lock lock(mu_);
    not_full_.wait(lock, [&] { return closed_ || q_.size() < cap_ || ctx.Done(); });
    if (closed_) return ErrClosed();
    if (q_.size() >= cap_) return *ctx.Err();
    pushLocked(lock, std::move(v));
    return Ok();
  }

  // Never blocks. False when full or closed.
  bool TrySend(T v) {
    std::unique_lock lock(mu_);
    if (closed_ || q_.size() >= cap_) return false;
    return pushLocked(lock, std::move(v));
  }

  // Blocks for a value; nullopt once closed and drained.
  std::optional<T> Recv() {
    std::unique_lock lock(mu_);
    not_empty_.wait(lock, [&] { return closed_ || !q_.empty(); });
    return popLocked(lock);
  }

  // Like Recv, but also gives up when ctx ends: ErrClosed() or the context's error.
  Result<T> Recv(const Context& ctx) {
    Subscription sub = ctx.OnDone([this] { wakeAll(); });
    std::unique_lock lock(mu_);
    not_empty_.wait(lock, [&] { return closed_ || !q_.empty() || ctx.Done(); });
    if (q_.empty()) {
      if (closed_) return ErrClosed();
      return *ctx.Err();
    }
    return std::move(*popLocked(lock));
  }

  // Waits at most d. nullopt on time-out or when closed and drained (see Closed()).
  std::optional<T> RecvFor(Clock::duration d) {
    std::unique_lock lock(mu_);
    not_empty_.wait_for(lock, d, [&] { return closed_ || !q_.empty(); });
    return popLocked(lock);
  }

  std::optional<T> TryRecv() {
    std::unique_lock lock(mu_);
    return popLocked(lock);
  }

  // Idempotent. Wakes every waiting sender and receiver.
  void Close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  bool Closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

  size_t Size() const {
    std::lock_guard lock(mu_);
    return q_.size();
  }

  size_t Capacity() const { return cap_; }

 private:
  bool pushLocked(std::unique_lock<std::mutex>& lock, T&& v) {
    if (closed_) return false;
    q_.push_back(std::move(v));
    lock.unlock();
    not_empty_.notify_one();
    return true;
  }

  std::optional<T> popLocked(std::unique_lock<std::mutex>& lock) {
    if (q_.empty()) return std::nullopt;
    std::optional<T> v(std::move(q_.front()));
    q_.pop_front();
    lock.unlock();
    not_full_.notify_one();
    return v;
  }

  // Taking the lock before notifying closes the gap between a waiter's
  // predicate check and its sleep.
  void wakeAll() {
    { std::lock_guard lock(mu_); }
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  const size_t cap_;
  mutable std::mutex mu_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<T> q_;
  bool closed_ = false;
};

// A channel that holds one value: the reply to one request.
template <typename T>
class OneSlot : public Chan<T> {
 public:
  OneSlot() : Chan<T>(1) {}
};

}  // namespace mivra::base

/*
 * Hands messages between threads through a bounded queue under one mutex: Push blocks while it is
 * full, WaitTake while it is empty. Close wakes both sides.
 */
#include "term/inbox.h"

namespace mivra::term {

bool Inbox::Push(Msg msg) {
  std::unique_lock lock(mu_);
  not_full_.wait(lock, [&] { return closed_ || q_.size() < capacity_; });
  if (closed_) return false;
  q_.push_back(std::move(msg));
  not_empty_.notify_one();
  return true;
}

void Inbox::WaitTake(std::optional<Clock::time_point> deadline, std::deque<Msg>& out) {
  std::unique_lock lock(mu_);
  auto ready = [&] { return !q_.empty() || closed_; };
  if (deadline) {
    not_empty_.wait_until(lock, *deadline, ready);
  } else {
    not_empty_.wait(lock, ready);
  }
  // Also runs after Close, so messages already queued are still delivered. A timeout with nothing
  // queued leaves out as it was.
  while (!q_.empty()) {
    out.push_back(std::move(q_.front()));
    q_.pop_front();
  }
  not_full_.notify_all();
}

void Inbox::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  not_empty_.notify_all();
  not_full_.notify_all();
}

bool Inbox::Closed() {
  std::lock_guard lock(mu_);
  return closed_;
}

}  // namespace mivra::term

#pragma once
// The event loop's bounded message queue. Shared (through shared_ptr) by the
// loop, the input reader, command threads and Program::Send callers, so a
// command that finishes after the loop ended still has somewhere to put its
// message.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "term/cmd.h"
#include "term/msg.h"

namespace mivra::term {

class Inbox {
 public:
  explicit Inbox(size_t capacity) : capacity_(capacity) {}

  // Blocks while the queue is full; returns false, dropping msg, once closed.
  bool Push(Msg msg);

  // Waits until a message is queued, the inbox is closed, or deadline passes
  // (no deadline: wait for a message or close), then moves every queued
  // message into out.
  void WaitTake(std::optional<Clock::time_point> deadline, std::deque<Msg>& out);

  // Ends the inbox: blocked and later pushes return false.
  void Close();
  bool Closed();

 private:
  std::mutex mu_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<Msg> q_;  // guarded by mu_
  bool closed_ = false;  // guarded by mu_
  size_t capacity_;
};

}  // namespace mivra::term

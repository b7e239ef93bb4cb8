#pragma once
// A self-pipe: Wake() makes ReadFd() readable, so a thread blocked in poll(2)
// can be woken from another thread or from a signal handler.

#include "base/fd.h"
#include "base/result.h"

namespace mivra::base {

// Both ends are close-on-exec and non-blocking. Wake() may be called from any
// thread and from a signal handler; Drain() belongs to the one thread that
// polls ReadFd().
class WakePipe {
 public:
  static Result<WakePipe> Make();

  // One write(2), errno preserved. A full pipe is already readable, so a
  // wake-up that finds it full is not lost.
  void Wake() const noexcept;
  // Reads every pending byte, so the next poll blocks until the next Wake().
  void Drain() const noexcept;
  int ReadFd() const { return pipe_.read.Get(); }

 private:
  explicit WakePipe(Pipe p) : pipe_(std::move(p)) {}
  Pipe pipe_;
};

}  // namespace mivra::base

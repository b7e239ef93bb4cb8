/*
 * Makes a self-pipe with both ends non-blocking, wakes its reader by writing one byte and empties
 * it by reading.
 */
#include "base/wake_pipe.h"

#include <unistd.h>

#include <cerrno>

namespace mivra::base {

Result<WakePipe> WakePipe::Make() {
  Pipe p = MIVRA_TRY_CTX("wake-up pipe", MakePipe());
  MIVRA_TRY_CTX("wake-up pipe", SetNonBlocking(p.read.Get()));
  MIVRA_TRY_CTX("wake-up pipe", SetNonBlocking(p.write.Get()));
  return WakePipe(std::move(p));
}

void WakePipe::Wake() const noexcept {
  int saved = errno;
  (void)!::write(pipe_.write.Get(), "w", 1);
  errno = saved;
}

void WakePipe::Drain() const noexcept {
  char buf[64];
  // Ends when the empty non-blocking pipe fails with EAGAIN; a blocking read would hang here.
  while (::read(pipe_.read.Get(), buf, sizeof buf) > 0) {
  }
}

}  // namespace mivra::base

#include "base/wake_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>

namespace mivra::base {
namespace {

bool readable(const WakePipe& w) {
  pollfd fd{w.ReadFd(), POLLIN, 0};
  return ::poll(&fd, 1, 0) == 1;
}

// A signal handler calls Wake(): it must never block, even on a pipe that
// nobody drained, and Drain() must empty the pipe whatever was written.
TEST(WakePipeTest, WakeNeverBlocksAndDrainEmptiesThePipe) {
  WakePipe w = WakePipe::Make().take();
  EXPECT_FALSE(readable(w));
  for (int i = 0; i < 200000; ++i) w.Wake();  // far past a pipe's capacity
  EXPECT_TRUE(readable(w));
  w.Drain();
  EXPECT_FALSE(readable(w));
  w.Wake();
  EXPECT_TRUE(readable(w));
  EXPECT_TRUE(::fcntl(w.ReadFd(), F_GETFD) & FD_CLOEXEC);
}

}  // namespace
}  // namespace mivra::base

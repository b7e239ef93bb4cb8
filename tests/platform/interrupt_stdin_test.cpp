/*
 * Sends real SIGINTs to the test process and checks that registered channels receive them, then
 * checks how descriptors are classified and how standard input is read to its end. Signal handling
 * and descriptor 0 belong to the whole process, so the tests undo their changes: listeners are
 * removed, and the saved standard input is put back.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "base/fd.h"
#include "platform/interrupt.h"
#include "platform/stdin.h"

namespace mivra::platform {
namespace {

using namespace std::chrono_literals;

// A time-out or a closed channel is a failure.
bool receivesInterrupt(SignalChan& ch) {
  // The wait is bounded so that a lost signal fails the test instead of hanging it.
  base::Result<ConsoleSignal> r = ch.RecvFor(30s);
  return r.ok() && *r == ConsoleSignal::kInterrupt;
}

TEST(InterruptTest, DeliversToOneSlotChannelAndAbsorbsRepeats) {
  // Both channels are emptied after the first signal, but the loop drains only the larger one. Of
  // the two later signals the first fills this slot and the second finds it full.
  auto ch = std::make_shared<base::OneSlot<ConsoleSignal>>();
  auto other = std::make_shared<SignalChan>(8);
  ASSERT_TRUE(NotifyInterrupt(ch).ok());
  ASSERT_TRUE(NotifyInterrupt(other).ok());

  ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
  EXPECT_TRUE(receivesInterrupt(*ch));
  EXPECT_TRUE(receivesInterrupt(*other));
  // One at a time: the system merges a signal that arrives while one is pending.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    EXPECT_TRUE(receivesInterrupt(*other));
  }
  EXPECT_EQ(ch->Size(), 1u) << "a full one-slot channel drops repeats";

  StopInterruptNotify(other);
  StopInterruptNotify(ch);
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_DFL) << "with no listener an interrupt ends the program again";
}

TEST(StdinTest, CharacterDeviceOrNot) {
  base::UniqueFd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  // The fallback is the opposite of the expected answer, here and below, so an error fails the
  // check too.
  EXPECT_EQ(IsCharDevice(null.Get()).value_or(false), true);
  base::Result<base::Pipe> p = base::MakePipe();
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(IsCharDevice(p->read.Get()).value_or(true), false);
  base::UniqueFd file(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(IsCharDevice(file.Get()).value_or(true), false);
  // The number is taken before Reset closes it. Opening anything in between could reuse the number
  // and make it valid again.
  int closed = p->write.Get();
  p->write.Reset();
  EXPECT_FALSE(IsCharDevice(closed).ok());
}

TEST(StdinTest, ReadAllStdinReadsPipedTextToItsEnd) {
  base::Result<base::Pipe> p = base::MakePipe();
  ASSERT_TRUE(p.ok());
  ASSERT_TRUE(base::WriteAll(p->write.Get(), "piped\ntext\n").ok());
  p->write.Reset();
  base::UniqueFd saved(::fcntl(0, F_DUPFD_CLOEXEC, 3));
  ASSERT_TRUE(saved.Valid());
  ASSERT_EQ(::dup2(p->read.Get(), 0), 0);
  base::Result<bool> chr = StdinIsCharDevice();
  base::Result<std::string> text = ReadAllStdin();
  ::dup2(saved.Get(), 0);
  EXPECT_EQ(chr.value_or(true), false);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "piped\ntext\n");
}

}  // namespace
}  // namespace mivra::platform

/*
 * Sends real signals to the test's own process and checks that they arrive as values on channels.
 * Interrupt listeners share the process-wide SIGINT handling: each registered channel gets the
 * signal, and the default action returns once the last one is removed. Quit signals use a channel
 * that carries the signal number.
 */
#include "term/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace mivra::term {
namespace {

using namespace std::chrono_literals;

// A time-out or a closed channel is a failure.
bool receivesInterrupt(SignalChan& ch) {
  base::Result<ConsoleSignal> r = ch.RecvFor(30s);
  return r.ok() && *r == ConsoleSignal::kInterrupt;
}

TEST(InterruptTest, DeliversToOneSlotChannelAndAbsorbsRepeats) {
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
  // The first interrupt was taken out of ch, so of the two sent in the loop one fills the slot and
  // the other is dropped.
  EXPECT_EQ(ch->Size(), 1u) << "a full one-slot channel drops repeats";

  StopInterruptNotify(other);
  StopInterruptNotify(ch);
  struct sigaction now {};
  // A null new action only reads the handler in place.
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_DFL) << "with no listener an interrupt ends the program again";
}

TEST(InterruptTest, HangUpAndTerminationArriveAsValuesAndEndNothing) {
  auto ch = std::make_shared<QuitSignalChan>(4);
  ASSERT_TRUE(NotifyQuitSignals(ch, {SIGHUP, SIGTERM, SIGQUIT}).ok());
  for (int sig : {SIGHUP, SIGTERM, SIGQUIT}) {
    ASSERT_EQ(::kill(::getpid(), sig), 0);
    base::Result<int> got = ch->RecvFor(30s);
    ASSERT_TRUE(got.ok()) << sig;
    EXPECT_EQ(*got, sig);
  }
}

}  // namespace
}  // namespace mivra::term

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "base/chan.h"
#include "base/context.h"
#include "base/timer.h"

namespace mivra::base {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, CancelReachesChildrenButNotParents) {
  auto [parent, cancelParent] = WithCancel(Context::Background());
  auto [child, cancelChild] = WithCancel(parent);
  auto [sibling, cancelSibling] = WithCancel(parent);

  cancelChild();
  EXPECT_TRUE(child.Done());
  EXPECT_FALSE(parent.Done());
  EXPECT_FALSE(sibling.Done());

  cancelParent.Cancel(Error("user pressed esc"));
  EXPECT_TRUE(sibling.Done());
  ASSERT_TRUE(sibling.Err().has_value());
  EXPECT_TRUE(sibling.Err()->Is(ErrCanceled()));
  EXPECT_EQ(sibling.Cause()->Message(), "user pressed esc");
  // The first cancellation wins.
  EXPECT_TRUE(child.Cause()->Is(ErrCanceled()));
}

TEST(ContextTest, DeadlineEndsTheContextAndItsWaiters) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 50ms);
  EXPECT_FALSE(ctx.Done());
  EXPECT_TRUE(ctx.WaitFor(10s));
  EXPECT_TRUE(ctx.Err()->Is(ErrDeadlineExceeded()));
  cancel();  // after the deadline, cancelling changes nothing
  EXPECT_TRUE(ctx.Err()->Is(ErrDeadlineExceeded()));

  // A child never outlives its parent's deadline.
  auto [parent, pc] = WithTimeout(Context::Background(), 1h);
  auto [child, cc] = WithTimeout(parent, 2h);
  EXPECT_EQ(*child.Deadline(), *parent.Deadline());
}

TEST(ContextTest, OnDoneRunsOnceAndNotAfterUnsubscribing) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::atomic<int> fired{0}, dropped{0};
  Subscription keep = ctx.OnDone([&] { fired++; });
  {
    Subscription gone = ctx.OnDone([&] { dropped++; });
  }
  cancel();
  cancel();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(dropped, 0);
  int late = 0;
  Subscription s = ctx.OnDone([&] { late++; });  // already done: runs at once
  EXPECT_EQ(late, 1);
}

TEST(ChanTest, CancellingAContextWakesABlockedReceive) {
  auto ch = std::make_shared<Chan<int>>(4);
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::thread canceller([c = cancel] {
    std::this_thread::sleep_for(50ms);
    c.Cancel(Error("stop"));
  });
  Result<int> r = ch->Recv(ctx);
  canceller.join();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(ErrCanceled()));
}

template <typename T>
bool failsWith(const Result<T>& r, const Error& sentinel) {
  return !r.ok() && r.error().Is(sentinel);
}

// The plain and the context forms report alike: every send on a closed
// channel gives ErrClosed(), every receive from a closed, drained one too.
TEST(ChanTest, CloseKeepsBufferedValuesThenEveryFormReportsClosed) {
  Chan<std::string> ch(2);
  EXPECT_TRUE(ch.Send("a").ok());
  EXPECT_TRUE(ch.TrySend("b"));
  EXPECT_FALSE(ch.TrySend("c")) << "full";
  ch.Close();
  EXPECT_TRUE(failsWith(ch.Send("d"), ErrClosed()));
  EXPECT_TRUE(failsWith(ch.Send(Context::Background(), "d"), ErrClosed()));
  EXPECT_FALSE(ch.TrySend("d"));
  EXPECT_EQ(ch.Recv(), "a");
  EXPECT_EQ(*ch.RecvFor(10s), "b");
  EXPECT_EQ(ch.Recv(), std::nullopt);
  EXPECT_TRUE(failsWith(ch.Recv(Context::Background()), ErrClosed()));
  EXPECT_TRUE(failsWith(ch.RecvFor(10s), ErrClosed()));
}

TEST(ChanTest, RecvForTellsATimeOutFromClosed) {
  Chan<int> ch(1);
  EXPECT_TRUE(failsWith(ch.RecvFor(20ms), ErrDeadlineExceeded()));
  std::thread closer([&] {
    std::this_thread::sleep_for(50ms);
    ch.Close();
  });
  EXPECT_TRUE(failsWith(ch.RecvFor(30s), ErrClosed())) << "a close wakes the wait";
  closer.join();
}

TEST(ChanTest, TakeAllUntilTakesEverythingQueuedAndFreesBlockedSenders) {
  auto ch = std::make_shared<Chan<int>>(2);
  ASSERT_TRUE(ch->Send(1).ok());
  ASSERT_TRUE(ch->Send(2).ok());
  std::thread sender([ch] { EXPECT_TRUE(ch->Send(3).ok()); });  // blocks: full
  std::deque<int> out{0};
  EXPECT_EQ(ch->TakeAllUntil(std::nullopt, out), 2u);
  sender.join();
  EXPECT_EQ(ch->TakeAllUntil(Clock::now() + 10s, out), 1u);
  EXPECT_EQ(out, (std::deque<int>{0, 1, 2, 3})) << "appended in order";

  // Empty: waits out the deadline, or until the channel is closed.
  auto start = Clock::now();
  EXPECT_EQ(ch->TakeAllUntil(start + 30ms, out), 0u);
  EXPECT_GE(Clock::now() - start, 30ms);
  std::thread closer([ch] {
    std::this_thread::sleep_for(50ms);
    ch->Close();
  });
  EXPECT_EQ(ch->TakeAllUntil(std::nullopt, out), 0u);
  closer.join();
  EXPECT_EQ(out.size(), 4u);
}

TEST(ChanTest, BoundedSendBlocksUntilSpaceAndManyWritersLoseNothing) {
  auto ch = std::make_shared<Chan<int>>(8);
  constexpr int kWriters = 4, kEach = 500;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; w++) {
    writers.emplace_back([ch, w] {
      for (int i = 0; i < kEach; i++) EXPECT_TRUE(ch->Send(w * kEach + i).ok());
    });
  }
  std::vector<int> seen(kWriters * kEach, 0);
  for (int i = 0; i < kWriters * kEach; i++) {
    auto v = ch->Recv();
    ASSERT_TRUE(v.has_value());
    seen[*v]++;
  }
  for (auto& t : writers) t.join();
  for (int n : seen) EXPECT_EQ(n, 1);

  auto full = std::make_shared<Chan<int>>(1);
  ASSERT_TRUE(full->Send(1).ok());
  auto [ctx, cancel] = WithTimeout(Context::Background(), 30ms);
  Status s = full->Send(ctx, 2);
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(s.error().Is(ErrDeadlineExceeded()));
}

TEST(TimerTest, StopBeforeFiringPreventsTheCallback) {
  std::atomic<int> a{0}, b{0};
  Timer stopped = AfterFunc(200ms, [&] { a++; });
  Timer fires = AfterFunc(10ms, [&] { b++; });
  EXPECT_TRUE(stopped.Stop());
  for (int i = 0; i < 500 && b == 0; i++) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(b, 1);
  EXPECT_FALSE(fires.Stop()) << "already fired";
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(a, 0);
}

// Touches keep an idle timer from firing however long they go on; it fires
// once when they stop, and never after Stop.
TEST(TimerTest, IdleTimerFiresOnceAfterAWholeQuietPeriod) {
  std::atomic<int> fired{0};
  IdleTimer watch(1s, [&] { fired++; });
  for (int i = 0; i < 40; i++) {
    std::this_thread::sleep_for(50ms);
    watch.Touch();
  }
  EXPECT_EQ(fired, 0) << "touched every 50 ms for 2 s";
  for (int i = 0; i < 500 && fired == 0; i++) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(fired, 1);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(fired, 1);

  std::atomic<int> stopped{0};
  IdleTimer quiet(100ms, [&] { stopped++; });
  quiet.Stop();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(stopped, 0);
}

// A fired callback's captured state may, as it is destroyed, wait for another
// thread that is itself using timers (a context's last owner waits out its
// parent's cancellation, and that cancellation stops timers). The service must
// not hold its lock meanwhile, or both threads wait for ever.
TEST(TimerTest, CapturedStateIsDestroyedOutsideTheServiceLock) {
  // The flags outlive the test: the destructor may still be polling them on
  // the service thread when the test returns.
  struct Flags {
    std::atomic<bool> entered{false}, released{false};
  };
  struct WaitsWhenDestroyed {
    std::shared_ptr<Flags> flags;
    ~WaitsWhenDestroyed() {
      flags->entered = true;
      for (int i = 0; i < 3000 && !flags->released; i++) std::this_thread::sleep_for(10ms);
    }
  };
  auto flags = std::make_shared<Flags>();
  auto state = std::make_shared<WaitsWhenDestroyed>(WaitsWhenDestroyed{flags});
  (void)AfterFunc(1ms, [state = std::move(state)] {});
  for (int i = 0; i < 500 && !flags->entered; i++) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(flags->entered);

  const auto start = Clock::now();
  EXPECT_TRUE(AfterFunc(1h, [] {}).Stop());
  flags->released = true;
  // A stall bound: a blocked service would wait the destructor's 30 seconds out.
  EXPECT_LT(Clock::now() - start, 20s) << "the timer service was blocked by a callback's destruction";
}

TEST(ContextTest, DeadlineUnderAFinishedParentArmsNoTimer) {
  auto [parent, cancelParent] = WithCancel(Context::Background());
  cancelParent();
  auto [grandparent, cancelGrand] = WithCancel(Context::Background());
  auto [middle, cancelMiddle] = WithCancel(grandparent);
  cancelGrand();

  for (const Context& finished : {parent, middle}) {
    const size_t before = PendingTimerCount();
    auto [child, cancelChild] = WithTimeout(finished, 1h);
    EXPECT_TRUE(child.Done());
    EXPECT_TRUE(child.Err()->Is(ErrCanceled()));
    EXPECT_LE(PendingTimerCount(), before);
  }
}

// The service thread sleeps until the earliest deadline; stopping that very
// timer while it sleeps must leave the service intact.
TEST(TimerTest, StoppingTheEarliestTimerWhileTheServiceSleeps) {
  for (int i = 0; i < 20; i++) {
    auto [ctx, cancel] = WithTimeout(Context::Background(), std::chrono::hours(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cancel();
  }
  std::atomic<bool> fired{false};
  Timer t = AfterFunc(std::chrono::milliseconds(5), [&] { fired = true; });
  for (int i = 0; i < 500 && !fired; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fired);
}

}  // namespace
}  // namespace mivra::base

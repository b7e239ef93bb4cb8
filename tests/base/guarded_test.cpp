#include "base/guarded.h"

#include <chrono>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace mivra::base {
namespace {

using namespace std::chrono_literals;

TEST(GuardedTest, ThreadsIncrementingThroughTheLockLoseNothing) {
  Guarded<long> count{0};
  constexpr int kThreads = 2, kEach = 100000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) ++*count.Lock();
    });
  }
  for (auto& t : threads) t.join();
  const Guarded<long>& view = count;
  EXPECT_EQ(*view.Lock(), long{kThreads} * kEach);
}

struct Box {
  bool ready = false;
  std::string text;
};

TEST(GuardedTest, WaitSeesTheChangeMadeUnderTheLock) {
  Guarded<Box> box;
  std::condition_variable cv;
  std::thread writer([&] {
    std::this_thread::sleep_for(20ms);
    {
      auto b = box.Lock();
      b->text = "done";
      b->ready = true;
    }
    cv.notify_all();
  });
  auto b = box.Lock();
  EXPECT_FALSE(b.WaitFor(cv, 1ms, [](const Box& s) { return s.text == "never"; }));
  b.Wait(cv, [](const Box& s) { return s.ready; });
  EXPECT_EQ(b->text, "done");
  b.Unlock();
  writer.join();
  EXPECT_TRUE(box.Lock().WaitUntil(cv, std::chrono::steady_clock::now(), [](const Box& s) { return s.ready; }));
}

}  // namespace
}  // namespace mivra::base

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "term/program.h"

namespace mivra::term {
namespace {

using namespace std::chrono_literals;

struct AddMsg {
  int n;
};
struct BlockedDoneMsg {};

// Counts keys and added numbers; "q" quits, "b" starts a command that blocks
// until the test releases it, "h" holds the loop itself until then, "t"
// starts a timer.
class CounterModel : public Model {
 public:
  explicit CounterModel(std::shared_future<void> release) : release_(std::move(release)) {}

  Cmd Init() override { return [] { return Msg(AddMsg{100}); }; }

  Cmd Update(const Msg& msg) override {
    updates++;
    if (auto* k = std::any_cast<KeyMsg>(&msg)) {
      if (k->name == "q") return Quit();
      if (k->name == "b") {
        return [r = release_] {
          r.wait();
          return Msg(BlockedDoneMsg{});
        };
      }
      if (k->name == "t") return After(10ms, AddMsg{1000});
      if (k->name == "h") {
        holding = true;
        release_.wait();
        return {};
      }
      keys += k->name + " ";
    } else if (auto* pm = std::any_cast<PasteMsg>(&msg)) {
      keys += "paste:" + pm->text + " ";
      pastes++;
    } else if (auto* a = std::any_cast<AddMsg>(&msg)) {
      total += a->n;
    } else if (std::any_cast<BlockedDoneMsg>(&msg)) {
      blocked_done = true;
    } else if (auto* w = std::any_cast<WindowSizeMsg>(&msg)) {
      width = w->width;
    }
    return {};
  }

  term::View View() override {
    term::View v;
    v.alt_screen = true;
    v.content = "total " + std::to_string(total) + "\nkeys " + keys;
    return v;
  }

  std::shared_future<void> release_;
  std::atomic<int> total{0};
  std::string keys;
  std::atomic<bool> blocked_done{false};
  std::atomic<int> pastes{0};
  std::atomic<bool> holding{false};
  int updates = 0;
  int width = 0;
};

// A headless loop: input through a pipe, output into an in-memory file.
class ProgramFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(in_), 0);
    out_ = memfd_create("term-out", 0);
    ASSERT_GE(out_, 0);
    release_future_ = release_.get_future().share();
  }
  void TearDown() override {
    close(in_[0]);
    if (in_[1] >= 0) close(in_[1]);
    close(out_);
  }
  ProgramOptions options() {
    ProgramOptions o;
    o.input_fd = in_[0];
    o.output_fd = out_;
    o.manage_terminal = false;
    o.width = 40;
    o.height = 5;
    return o;
  }
  void type(std::string_view s) { ASSERT_EQ(write(in_[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  std::string output() {
    std::string s;
    char buf[4096];
    ssize_t n;
    lseek(out_, 0, SEEK_SET);
    while ((n = read(out_, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }
  template <typename F>
  static bool eventually(F f) {
    for (int i = 0; i < 1000; ++i) {
      if (f()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  int in_[2] = {-1, -1};
  int out_ = -1;
  std::promise<void> release_;
  std::shared_future<void> release_future_;
};

TEST_F(ProgramFixture, KeysCommandsTimersAndQuit) {
  CounterModel model(release_future_);
  Program p(model, options());
  std::thread loop([&] { ASSERT_TRUE(p.Run().ok()); });
  // A command that blocks does not hold up keys, timers or other commands.
  type("b");
  type("xy\x1b[A");
  ASSERT_TRUE(eventually([&] { return model.total == 100; }));
  type("t");
  ASSERT_TRUE(eventually([&] { return model.total == 1100; }));
  EXPECT_FALSE(model.blocked_done);
  release_.set_value();
  ASSERT_TRUE(eventually([&] { return model.blocked_done.load(); }));
  type("q");
  loop.join();
  EXPECT_EQ(model.keys, "x y up ");
  EXPECT_EQ(model.width, 40);
  std::string out = output();
  EXPECT_NE(out.find("\x1b[?2004h"), std::string::npos);   // bracketed paste on
  EXPECT_NE(out.find("total 1100"), std::string::npos);
  EXPECT_NE(out.find("keys x y up"), std::string::npos);
  EXPECT_NE(out.find("\x1b[?2004l"), std::string::npos);   // and off again
  EXPECT_EQ(out.substr(out.size() - 8), "\x1b[?1049l");    // alternate screen left last
}

// Init's commands start once the first frame is written and the
// first-frame hook has run: their threads may open libraries, which must not
// hold up the frame.
TEST_F(ProgramFixture, InitCommandsStartAfterTheFirstFrame) {
  class FirstFrameModel : public CounterModel {
   public:
    FirstFrameModel(std::shared_future<void> release, int out) : CounterModel(std::move(release)), out_(out) {}
    Cmd Init() override {
      return [this] {
        char buf[4096];
        const ssize_t n = pread(out_, buf, sizeof buf, 0);
        seenAtInit = std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
        hookBeforeInit = hookRan.load();
        return Msg(AddMsg{1});
      };
    }
    // A slow first frame: a command started before it would read nothing.
    term::View View() override {
      if (!slowed_.exchange(true)) std::this_thread::sleep_for(200ms);
      return CounterModel::View();
    }
    int out_;
    std::atomic<bool> slowed_{false};
    std::atomic<bool> hookRan{false};
    std::string seenAtInit;
    bool hookBeforeInit = false;
  };
  FirstFrameModel model(release_future_, out_);
  Program p(model, options());
  p.AfterFirstFrame([&] { model.hookRan = true; });
  std::thread loop([&] { ASSERT_TRUE(p.Run().ok()); });
  ASSERT_TRUE(eventually([&] { return model.total == 1; }));
  type("q");
  loop.join();
  EXPECT_NE(model.seenAtInit.find("total 0"), std::string::npos) << model.seenAtInit;
  EXPECT_TRUE(model.hookBeforeInit);
}

TEST_F(ProgramFixture, SendFromManyThreadsIsCoalescedIntoFewFrames) {
  CounterModel model(release_future_);
  auto o = options();
  o.inbox_capacity = 8;  // senders wait for the loop to take their messages
  o.frame_interval = 50ms;
  Program p(model, o);
  std::thread loop([&] { ASSERT_TRUE(p.Run().ok()); });
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < 250; ++i) p.Send(AddMsg{1});
    });
  }
  for (auto& s : senders) s.join();
  // Every Send returned, so the loop has accepted all of them.
  ASSERT_TRUE(eventually([&] { return model.total == 1100; }));
  p.Quit();
  loop.join();
  std::string out = output();
  size_t frames = 0;
  for (size_t pos = 0; (pos = out.find("\x1b[?2026h", pos)) != std::string::npos; ++pos) frames++;
  EXPECT_LT(frames, 500u);  // far fewer frames than messages
  EXPECT_NE(out.find("total 1100"), std::string::npos);
}

// A model whose frames are slow to draw.
class SlowViewModel : public Model {
 public:
  Cmd Init() override { return {}; }
  Cmd Update(const Msg& msg) override {
    if (auto* a = std::any_cast<AddMsg>(&msg)) total += a->n;
    return {};
  }
  term::View View() override {
    std::this_thread::sleep_for(30ms);
    ++views;
    term::View v;
    v.content = "total " + std::to_string(total.load());
    return v;
  }
  std::atomic<int> total{0};
  std::atomic<int> views{0};
};

// While frames cost more than the interval, each is followed by three times
// its cost without drawing: a load cannot make the loop draw more often.
TEST_F(ProgramFixture, SlowFramesArePacedByTheirCost) {
  SlowViewModel model;
  Program p(model, options());
  std::thread loop([&] { ASSERT_TRUE(p.Run().ok()); });
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 400; ++i) {
    p.Send(AddMsg{1});
    std::this_thread::sleep_for(2ms);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(eventually([&] { return model.total == 400; }));
  p.Quit();
  loop.join();
  // At least four frame costs (120 ms) lie between two frames; without the
  // pacing they would be 46 ms apart.
  const int views = model.views.load();
  EXPECT_LE(views, static_cast<int>(elapsed / 120ms) + 3) << "over " << elapsed / 1ms << " ms";
  EXPECT_NE(output().find("total 400"), std::string::npos);  // the last state is drawn
}

TEST_F(ProgramFixture, SendAfterTheLoopEndedReturns) {
  CounterModel model(release_future_);
  auto o = options();
  o.inbox_capacity = 1;
  Program p(model, o);
  std::thread loop([&] { ASSERT_TRUE(p.Run().ok()); });
  p.Quit();
  loop.join();
  for (int i = 0; i < 10; ++i) p.Send(AddMsg{1});  // must not block
  SUCCEED();
}

// What a thread that must never wait on the loop uses: a send that gives up
// on a full queue, and a quit that overtakes the queue.
TEST_F(ProgramFixture, TrySendNeverWaitsAndARequestedQuitEndsAFullLoop) {
  CounterModel model(release_future_);
  auto o = options();
  o.inbox_capacity = 2;
  Program p(model, o);
  std::thread loop([&] { ASSERT_TRUE(p.Run().ok()); });
  ASSERT_TRUE(eventually([&] { return model.total == 100; }));
  type("h");
  ASSERT_TRUE(eventually([&] { return model.holding.load(); }));
  int taken = 0;
  for (int i = 0; i < 10; ++i) taken += p.TrySend(AddMsg{1}) ? 1 : 0;
  EXPECT_EQ(taken, 2);
  p.RequestQuit();
  release_.set_value();
  loop.join();
  EXPECT_EQ(model.total, 100) << "the quit waited behind the queued messages";
  EXPECT_FALSE(p.TrySend(AddMsg{1}));
}

TEST_F(ProgramFixture, PasteWithoutEndIsDeliveredAfterQuietTime) {
  CounterModel model(release_future_);
  auto o = options();
  o.paste_timeout = 50ms;
  Program p(model, o);
  std::thread loop([&] { ASSERT_TRUE(p.Run().ok()); });
  type("\x1b[200~abc");
  bool delivered = eventually([&] { return model.pastes == 1; });
  if (!delivered) p.Quit();
  type("xq");
  loop.join();
  ASSERT_TRUE(delivered);
  EXPECT_EQ(model.keys, "paste:abc x ");
}

// Throws from Update on the key "x".
class ThrowingModel : public Model {
 public:
  Cmd Init() override { return {}; }
  Cmd Update(const Msg& msg) override {
    if (auto* k = std::any_cast<KeyMsg>(&msg); k && k->name == "x") throw std::runtime_error("broken");
    return {};
  }
  term::View View() override {
    term::View v;
    v.alt_screen = true;
    v.mouse = MouseMode::kCellMotion;
    v.content = "hello";
    return v;
  }
};

TEST_F(ProgramFixture, ExceptionFromUpdateRestoresTheTerminal) {
  ThrowingModel model;
  Program p(model, options());
  base::Status status = base::Ok();
  bool threw = false;
  std::thread loop([&] {
    try {
      status = p.Run();
    } catch (...) {
      threw = true;
    }
  });
  ASSERT_TRUE(eventually([&] { return output().find("hello") != std::string::npos; }));
  type("x");
  loop.join();
  EXPECT_FALSE(threw);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().Message(), "terminal event loop: broken");
  std::string out = output();
  EXPECT_NE(out.find("\x1b[?1002l\x1b[?1006l"), std::string::npos);  // mouse reporting off
  EXPECT_NE(out.find("\x1b[?2004l"), std::string::npos);              // bracketed paste off
  EXPECT_EQ(out.substr(out.size() - 8), "\x1b[?1049l");                // alternate screen left last
}

TEST_F(ProgramFixture, InvalidInputDescriptorDoesNotSpin) {
  const int bad = 987;
  ASSERT_EQ(fcntl(bad, F_GETFD), -1);
  CounterModel model(release_future_);
  auto o = options();
  o.input_fd = bad;
  Program p(model, o);
  std::thread loop([&] { ASSERT_TRUE(p.Run().ok()); });
  ASSERT_TRUE(eventually([&] { return model.total == 100; }));
  auto cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  auto before = cpu();
  std::this_thread::sleep_for(300ms);
  auto used = cpu() - before;
  p.Quit();
  loop.join();
  // An idle loop uses next to nothing; a reader polling a bad descriptor in a
  // loop uses the whole time.
  EXPECT_LT(used, 100ms);
}

// From the calling thread on, every new thread is refused as at the
// process's limit (clone fails with EAGAIN); other threads are untouched.
bool refuseNewThreadsHere() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),  // the library falls back to clone
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
  };
  sock_fprog prog{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// The loop's own thread can start no command; the loop must go on.
class NoThreadsModel : public CounterModel {
 public:
  using CounterModel::CounterModel;
  Cmd Init() override {
    refused = refuseNewThreadsHere();
    return CounterModel::Init();
  }
  std::atomic<bool> refused{false};
};

TEST_F(ProgramFixture, ACommandWithoutAThreadDoesNotEndTheLoop) {
  NoThreadsModel model(release_future_);
  Program p(model, options());
  base::Status status = base::Ok();
  std::thread loop([&] { status = p.Run(); });
  type("x");
  const bool went_on = eventually([&] { return output().find("keys x") != std::string::npos; });
  type("q");
  loop.join();
  if (!model.refused) GTEST_SKIP() << "this system lets no test refuse threads";
  EXPECT_TRUE(went_on);
  EXPECT_TRUE(status.ok()) << status.error().Message();
  EXPECT_EQ(model.total, 0) << "no thread, no command ran";
}

}  // namespace
}  // namespace mivra::term

// When the session probes balance and vision, which endpoints it asks, and
// the vision table with its cache in the preferences. The loop's side runs
// here with a clock of the test's own: function commands run at once, timers
// wait until the clock reaches them.

#include "tui/probe_schedule.h"

#include <any>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "base/files.h"

namespace mivra::tui {
namespace {

using namespace std::chrono;
using agent::BalanceReport;
using agent::ModelConfig;
using agent::ModelEntry;

ModelEntry slot(std::string model, std::string url, std::string key) {
  ModelEntry e;
  e.Model = std::move(model);
  e.BaseURL = std::move(url);
  e.APIKey = std::move(key);
  return e;
}

// The event loop's part: runs commands, keeps the timers, delivers settle ticks.
class FakeLoop {
 public:
  // The schedule is held by reference and must outlive the loop. The configuration is a copy,
  // handed back to the schedule with each settle tick.
  FakeLoop(ProbeSchedule& schedule, ModelConfig cfg) : schedule_(schedule), cfg_(std::move(cfg)) {}

  // Batches are walked child by child and functions run on the spot, so when this returns only
  // timers are still outstanding.
  void Run(const term::Cmd& cmd) {
    switch (cmd.kind()) {
      case term::Cmd::Kind::kNone:
        break;
      case term::Cmd::Kind::kBatch:
        for (const term::Cmd& child : cmd.children()) Run(child);
        break;
      case term::Cmd::Kind::kRun:
        // The first call fetches the function and the second one runs it.
        deliver(cmd.fn()());
        break;
      case term::Cmd::Kind::kTimer:
        // The due time counts from the fake clock, so a 300 s delay started at 100 falls due at
        // 400.
        timers_.push_back({now + cmd.delay(), cmd.timer_fn()});
        break;
      default:
        FAIL() << "unexpected command";
    }
  }

  // Moves the clock on, firing each timer that falls due on the way, in order.
  void Advance(seconds d) {
    const auto until = now + d;
    while (true) {
      // The earliest timer is looked up afresh each round, because delivering a tick can add new
      // timers.
      auto next = std::min_element(timers_.begin(), timers_.end(),
                                   [](const Timer& a, const Timer& b) { return a.due < b.due; });
      // A timer due exactly at the end of the step still fires.
      if (next == timers_.end() || next->due > until) break;
      // Copied before the erase, which invalidates next, and erased before delivery, which may
      // append to timers_.
      Timer t = *next;
      timers_.erase(next);
      // The clock stands at the due time while the timer fires, so probes record that moment and
      // new timers count from it.
      now = t.due;
      deliver(t.fn(now));
    }
    now = until;
  }

  term::Clock::time_point now{};
  std::vector<term::Msg> delivered;

 private:
  struct Timer {
    term::Clock::time_point due;
    std::function<term::Msg(term::Clock::time_point)> fn;
  };
  // An empty message is a probe without an answer and is dropped. A settle tick goes back to the
  // schedule, whose command runs at once, so delivered holds only what the rest of the session
  // would see.
  void deliver(term::Msg msg) {
    if (!msg.has_value()) return;
    if (auto* tick = std::any_cast<balanceSettleTickMsg>(&msg)) {
      Run(schedule_.SettleTick(*tick, cfg_));
      return;
    }
    delivered.push_back(std::move(msg));
  }

  ProbeSchedule& schedule_;
  ModelConfig cfg_;
  std::vector<Timer> timers_;
};

// Probes that record who was asked and when (on the fake loop's clock).
class ProbeScheduleTest : public ::testing::Test {
 protected:
  // The probes capture the fixture and read clock_ only when called, so they may be made before a
  // loop is attached.
  ProbeFns fns() {
    ProbeFns f;
    f.balance = [this](const base::Context&, const ModelEntry& e) -> base::Result<BalanceReport> {
      // Recorded before the failure branch, so a failed probe still counts as asked.
      balanceAsked.push_back({e.Model, duration_cast<seconds>(clock_->time_since_epoch())});
      if (balanceFails) return base::Error("balance: http 500");
      return BalanceReport{"¥12.30", true};
    };
    f.vision = [this](const base::Context&, const ModelEntry& e) -> base::Result<bool> {
      visionAsked.push_back(endpointKey(e));
      // The model name picks the answer: "broken" fails, "text-only" has no vision, and other
      // names have it.
      if (e.Model == "broken") return base::Error("probe HTTP 500");
      return e.Model != "text-only";
    };
    return f;
  }
  // Keeps a pointer into the loop, which must live for as long as probes may run.
  void attach(FakeLoop& loop) { clock_ = &loop.now; }

  struct Asked {
    std::string model;
    seconds at;
    bool operator==(const Asked&) const = default;
  };
  std::vector<Asked> balanceAsked;
  std::vector<std::string> visionAsked;
  bool balanceFails = false;

 private:
  // A clock fixed at zero, for tests that call probes without a loop.
  const term::Clock::time_point noLoop_{};
  const term::Clock::time_point* clock_ = &noLoop_;
};

TEST_F(ProbeScheduleTest, TwoTurnEndsGiveTwoProbesAndOneSettleProbeAfterTheLast) {
  const ModelConfig cfg{slot("flash", "https://api.x", "k"), slot("pro", "https://api.x", "k")};
  ProbeSchedule schedule(fns());
  FakeLoop loop(schedule, cfg);
  attach(loop);

  loop.Run(schedule.TurnEnded(cfg));
  loop.Advance(seconds(100));
  loop.Run(schedule.TurnEnded(cfg));
  // Each turn end probes at once and sets a timer for 300 s later. The first one, due at 300,
  // belongs to an older generation by then and asks nothing; the second, due at 400, makes the one
  // settle probe.
  loop.Advance(seconds(1000));
  const std::vector<Asked> want = {{"flash", seconds(0)}, {"flash", seconds(100)}, {"flash", seconds(400)}};
  EXPECT_EQ(balanceAsked, want);
  EXPECT_EQ(schedule.balanceGen(), 2);
  ASSERT_EQ(loop.delivered.size(), 3u);
  EXPECT_EQ(balanceText(std::any_cast<balanceMsg>(loop.delivered[0])), "¥12.30");
}

TEST_F(ProbeScheduleTest, BalanceSlotChoice) {
  struct Case {
    const char* name;
    ModelConfig cfg;
    const char* asked;  // "" for no probe
  };
  // The key alone decides between the slots, and the URL is checked only afterwards. A flash slot
  // with a key but no URL therefore ends the choice without a probe, and pro is tried only when
  // flash has no key.
  const Case cases[] = {
      {"flash with key and url", {slot("f", "https://a", "k"), slot("p", "https://b", "k")}, "f"},
      {"flash without key", {slot("f", "https://a", ""), slot("p", "https://b", "k")}, "p"},
      {"flash key without url: pro not tried", {slot("f", "", "k"), slot("p", "https://b", "k")}, ""},
      {"pro without url", {slot("f", "https://a", ""), slot("p", "", "k")}, ""},
      {"nothing configured", {}, ""},
  };
  for (const auto& c : cases) {
    balanceAsked.clear();
    const term::Cmd cmd = balanceProbeCmd(c.cfg, fns());
    // No probe means an empty command, which has no function to call.
    if (*c.asked == '\0') {
      EXPECT_FALSE(cmd) << c.name;
      continue;
    }
    ASSERT_TRUE(cmd) << c.name;
    cmd.fn()();
    ASSERT_EQ(balanceAsked.size(), 1u) << c.name;
    EXPECT_EQ(balanceAsked[0].model, c.asked) << c.name;
  }
}

TEST_F(ProbeScheduleTest, FailedOrUnsupportedBalance) {
  const ModelConfig cfg{slot("f", "https://a", "k"), {}};
  balanceFails = true;
  // The error turns into an empty message and not into a balanceMsg with no amount.
  EXPECT_FALSE(balanceProbeCmd(cfg, fns()).fn()().has_value());
  EXPECT_EQ(balanceText(balanceMsg{"", false}), "-");
}

TEST_F(ProbeScheduleTest, StartProbesEachDistinctNamedEndpointOnce) {
  struct Case {
    const char* name;
    ModelConfig cfg;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"same endpoint", {slot("m", "https://a", "k"), slot("m", "https://a", "k")}, {"m@https://a"}},
      {"same model, other url", {slot("m", "https://a", "k"), slot("m", "https://b", "k")}, {"m@https://a", "m@https://b"}},
      {"unnamed flash", {slot("", "https://a", "k"), slot("p", "https://a", "k")}, {"p@https://a"}},
      {"none named", {slot("", "https://a", "k"), slot("", "https://b", "k")}, {}},
  };
  for (const auto& c : cases) {
    visionAsked.clear();
    ProbeSchedule schedule(fns());
    FakeLoop loop(schedule, c.cfg);
    // The previous round's loop is gone, so the clock has to point at the new one before anything
    // runs.
    attach(loop);
    loop.Run(schedule.Start(c.cfg));
    EXPECT_EQ(visionAsked, c.asked) << c.name;
    // The balance probe does not depend on a model name: it goes out even in the case where
    // neither slot has one.
    EXPECT_EQ(balanceAsked.size(), 1u) << c.name;
    balanceAsked.clear();
  }
}

TEST_F(ProbeScheduleTest, VisionAnswersBecomeMessagesAndFailuresNothing) {
  const ModelConfig cfg{slot("text-only", "https://a", "k"), slot("broken", "https://a", "k")};
  std::vector<term::Cmd> cmds = visionProbeCmds(cfg, fns());
  ASSERT_EQ(cmds.size(), 2u);
  // Kept in a variable because cap refers into it.
  const term::Msg first = cmds[0].fn()();
  const auto& cap = std::any_cast<const visionCapMsg&>(first);
  EXPECT_EQ(cap.key, "text-only@https://a");
  EXPECT_FALSE(cap.vision);
  // A failure leaves the question open, unlike the definite false from "text-only".
  EXPECT_FALSE(cmds[1].fn()().has_value());
}

TEST(ProbeLimitTest, ProbeThatNeverAnswersEndsAtItsLimit) {
  ProbeFns fns;
  fns.balanceLimit = milliseconds(200);
  fns.visionLimit = milliseconds(200);
  // Endpoints that never answer: the probe returns only when its context ends.
  fns.balance = [](const base::Context& ctx, const ModelEntry&) -> base::Result<BalanceReport> {
    // The wait returns true once the context has ended. Thirty seconds is far past the 200 ms
    // limit, so the late answer appears only if the limit fails to work.
    if (!ctx.WaitFor(seconds(30))) return BalanceReport{"late", true};
    return *ctx.Err();
  };
  fns.vision = [](const base::Context& ctx, const ModelEntry&) -> base::Result<bool> {
    if (!ctx.WaitFor(seconds(30))) return true;
    return *ctx.Err();
  };
  const ModelConfig cfg{slot("f", "https://a", "k"), {}};
  const auto start = steady_clock::now();
  EXPECT_FALSE(balanceProbeCmd(cfg, fns).fn()().has_value());
  // The second slot is empty, so there is just one vision command, at index 0.
  EXPECT_FALSE(visionProbeCmds(cfg, fns)[0].fn()().has_value());
  // Two limits of 200 ms fit easily, with room for a slow machine, while a single full wait of 30
  // s would not.
  EXPECT_LT(steady_clock::now() - start, seconds(5));
}

class VisionTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = base::TempDir::Create();
    ASSERT_TRUE(dir.ok());
    dir_.emplace(std::move(dir).value());
    prefs_.emplace(dir_->path());
  }
  // Optional, because the directory is made in SetUp, where a failure can be reported. It is
  // declared before prefs_, so the store is destroyed before its directory.
  std::optional<base::TempDir> dir_;
  std::optional<MetaStore> prefs_;
};

TEST_F(VisionTableTest, CacheSeedsTheTableAndEachAnswerOverwritesIt) {
  const ModelConfig cfg{slot("f", "https://a", "k"), slot("p", "https://b", "k")};
  prefs_->Update([](meta& m) {
    m.ModelCaps["f@https://a"] = modelCaps{true};
    // Cached but not configured, so it must not reach the table.
    m.ModelCaps["other@https://z"] = modelCaps{true};
  });
  VisionTable table = loadVisionCaps(cfg, prefs_->Get());
  EXPECT_EQ(table, (VisionTable{{"f@https://a", true}}));  // p not cached: absent
  // Gives a changed copy and leaves cfg as it was. An endpoint missing from the table counts as
  // having no vision, so Pro is false here although nothing was ever learned about it.
  ModelConfig turn = withVision(cfg, table);
  EXPECT_TRUE(turn.Flash.Vision);
  EXPECT_FALSE(turn.Pro.Vision);

  // An endpoint that refused an image during a turn.
  applyVisionCap(table, "f@https://a", false, *prefs_);
  // One call changes both the table in memory and the stored preferences, so the two cannot
  // disagree after a refusal.
  EXPECT_EQ(table.at("f@https://a"), false);
  EXPECT_EQ(prefs_->Get().ModelCaps.at("f@https://a"), modelCaps{false});
  EXPECT_FALSE(withVision(cfg, table).Flash.Vision);
  // The file itself is read, to show that the answer reached the disk and not just the store's
  // copy in memory.
  auto file = base::ReadFile(prefs_->Path());
  ASSERT_TRUE(file.ok());
  EXPECT_NE(file->find(R"("f@https://a": {
      "vision": false
    })"),
            std::string::npos)
      << *file;
}

}  // namespace
}  // namespace mivra::tui

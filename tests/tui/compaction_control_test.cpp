// Compaction between turns driven through the session loop with a scripted
// summariser: the manual, automatic, restart and shadow roads, and the guard
// that keeps a result away from a history it was not made for.

#include <filesystem>

#include "agent/compact.h"
#include "tests/tui/session_fixture.h"
#include "tui/commands.h"
#include "tui/compaction_control.h"
#include "tui/session_text.h"
#include "tui/texts.h"

namespace mivra::tui {
namespace {


// Runs the function commands of c (never a turn read here) and returns their messages.
void runInto(const term::Cmd& c, std::vector<term::Msg>& out) {
  // Other kinds of command are passed over in silence, so a turn read nested in a batch adds
  // nothing to out and the count that resultOf checks stays at one.
  if (c.kind() == term::Cmd::Kind::kRun) out.push_back(c.fn()());
  if (c.kind() == term::Cmd::Kind::kBatch) {
    for (const auto& child : c.children()) runInto(child, out);
  }
}

// Fixture whose summariser is a stub that records its calls. The commands it deals with do nothing
// until resultOf runs them, so a test can start a compaction, change the session while it is
// pending, and then deliver the result.
class Compaction : public SessionLoop {
 protected:
  void SetUp() override {
    // The base set-up must come first, because the lines below write through m_.
    SessionLoop::SetUp();
    m_->runCompression = [this](std::string_view sys, std::string_view, const std::vector<agent::ChatMessage>& h,
                                int64_t w, const agent::ModelEntry& e) -> base::Result<agent::Compression> {
      // The call is recorded before the failure check, so a failing call counts too. The views are
      // copied or measured here because they may not outlive the call.
      calls_.push_back({std::string(sys), h.size(), w, e.Model});
      if (fail_) return base::Error("summariser down");
      return agent::Compression{"the summary", cut_, 1};
    };
    // Two finished exchanges. The default cut of 2 falls between them: "one" and "r1" go, "two"
    // and "r2" stay.
    m_->history = {msg("user", "one"), msg("assistant", "r1"), msg("user", "two"), msg("assistant", "r2")};
  }
  static agent::ChatMessage msg(std::string role, std::string content) {
    agent::ChatMessage m;
    m.Role = std::move(role);
    m.Content = std::move(content);
    return m;
  }
  // The result message of the command c.
  term::Msg resultOf(const term::Cmd& c) {
    std::vector<term::Msg> out;
    runInto(c, out);
    // EXPECT is used because ASSERT cannot return from a function with a result. The fallback
    // below keeps front() off an empty vector.
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? term::Msg() : out.front();
  }
  // Stores a prompt snapshot and backdates its file against the fixture's clock. Saving has to
  // come before the time is set, since writing the file would renew its modification time.
  void setSnapshotAge(std::chrono::seconds age) {
    store_->SavePrefixSnapshot("sig", "pro-model", "system prompt", "[]");
    const auto path = std::filesystem::path(store_->ConvDir()) / "last_prompt";
    std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(now_ - age));
  }

  struct Call {
    std::string sys;
    size_t messages;
    int64_t w;
    std::string model;
  };
  std::vector<Call> calls_;
  bool fail_ = false;
  // Number of leading messages the summary replaces.
  int64_t cut_ = 2;
};

TEST_F(Compaction, ManualCompactionCutsTheHistoryAndKeepsThePinnedPair) {
  m_->modelPin = "pro";
  m_->lastUsage = agent::UsageInfo{};
  // Set high so that the smaller figure expected after the cut shows that the usage was brought
  // down with the history.
  m_->lastUsage->PromptTokens = 90000;
  const int64_t gen = m_->compactGen;
  // The command is held back and not run, which leaves the compaction pending while more input is
  // typed.
  term::Cmd c = handleSlashCommand(*m_, "/compact");
  EXPECT_TRUE(m_->compactingFG);
  EXPECT_TRUE(has(transcript(), "正在压缩会话历史…"));
  type("typed meanwhile");
  EXPECT_EQ(m_->queuedInput.size(), 1u);

  drainEvents();
  auto e = effectsOf(m_->Update(resultOf(c)));
  EXPECT_FALSE(m_->compacting);
  EXPECT_EQ(m_->summary, "the summary");
  EXPECT_EQ(store_->LoadSummary(), "the summary");
  EXPECT_EQ(m_->compactGen, gen + 1);
  // The pinned pair plus the two messages left by the cut make four. The check is a lower bound
  // because the queued input's turn adds its own message before this line is reached.
  ASSERT_GE(m_->history.size(), 4u);
  EXPECT_EQ(m_->history[0].Content, "/model pro");
  EXPECT_EQ(m_->history[1].Content, lockedModelMsg("pro"));
  EXPECT_EQ(m_->history[2].Content, "two");
  EXPECT_LT(m_->lastUsage->PromptTokens, 90000);
  EXPECT_TRUE(has(transcript(), compactDoneNote(false, 1)));
  // The queued input starts its turn after the result.
  EXPECT_EQ(e.reads, 1);
  EXPECT_TRUE(m_->queuedInput.empty());
  EXPECT_EQ(turnHistories_.back().back().Content, "typed meanwhile");
}

TEST_F(Compaction, ManualRequestsAreRefusedWhenTheyCannotRun) {
  // A streaming turn is the first ground for refusal. It is ended below so that the next check
  // meets only the compacting flag.
  type("busy");
  EXPECT_FALSE(startManualCompaction(*m_));
  EXPECT_FALSE(m_->compacting);
  m_->Update(streamReadMsg{channels_.back(), agent::StreamMsg{agent::StreamDoneMsg{}}});

  m_->compacting = true;  // a restart compaction runs
  EXPECT_FALSE(startManualCompaction(*m_));
  EXPECT_TRUE(has(transcript(), "压缩正在进行中,请稍候"));

  m_->compacting = false;
  // An empty model name leaves nothing to summarise with, which is refused even though the session
  // is idle and has a history.
  m_->models.Pro.Model.clear();
  EXPECT_FALSE(startManualCompaction(*m_));
  EXPECT_TRUE(has(transcript(), "无可用会话或 Pro 模型,无法压缩"));
}

TEST_F(Compaction, AResultForAnotherHistoryIsDiscarded) {
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
  };
  // Undo changes the history itself, while the switch moves the store to another conversation and
  // leaves the model's history as it was. Either one must make the pending result stale.
  const Case cases[] = {
      {"undo", [this] { handleSlashCommand(*m_, "/undo"); }},
      {"conversation switch", [this] { ASSERT_TRUE(store_->NewConversation().ok()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh session, because the one before it has altered both the history and
    // the store.
    SetUp();
    term::Cmd cmd = *startManualCompaction(*m_);
    c.meanwhile();
    // Copied after the change and before the result, so the comparison below shows only what the
    // late result did.
    const auto history = m_->history;
    m_->Update(resultOf(cmd));
    EXPECT_FALSE(m_->compacting);
    EXPECT_NE(m_->summary, "the summary");
    EXPECT_EQ(m_->history.size(), history.size());
    EXPECT_TRUE(has(transcript(), "压缩结果已过期(期间历史被改动)"));
  }
}

TEST_F(Compaction, ARestartResultAfterAnInTurnCompactionIsDiscarded) {
  // Set by hand because restartCompactionCmd is called directly here, without
  // detectRestartCompaction, which raises the flag in normal use.
  m_->compacting = true;
  term::Cmd cmd = restartCompactionCmd(*m_);
  type("go");  // turns run during a restart compaction
  // This puts a newer summary in place while the restart result is pending. Applying that result
  // afterwards would overwrite "in-turn" and cut a history that has already been cut.
  feed(agent::CompactedMsg{"in-turn", 1, nullptr, 0});
  feed(agent::StreamDoneMsg{});
  const auto history = m_->history;
  m_->Update(resultOf(cmd));
  EXPECT_FALSE(m_->compacting);
  EXPECT_EQ(m_->summary, "in-turn");
  EXPECT_EQ(m_->history, history);
}

// A failed summary has two outcomes. The short history offers nothing to reclaim, so the error is
// reported; the second history has bulky tool outputs, which are shortened instead.
TEST_F(Compaction, AFailedManualCompactionReportsOrReclaims) {
  fail_ = true;
  m_->Update(resultOf(*startManualCompaction(*m_)));
  EXPECT_TRUE(has(transcript(), "**压缩跳过**:summariser down"));
  EXPECT_EQ(m_->summary, "");

  std::string big;
  // Builds 10890 bytes: 30 from the one-digit numbers, 360 from two digits, 4500 from three and
  // 6000 from four.
  for (int i = 0; i < 2000; ++i) big += "n" + std::to_string(i) + " ";
  m_->history = {msg("user", "one")};
  for (int i = 0; i < 5; ++i) {
    agent::ChatMessage call = msg("assistant", "");
    agent::ToolCall tc;
    tc.ID = "c" + std::to_string(i);
    tc.Type = "function";
    tc.Function = {"Bash", "{}"};
    call.ToolCalls.push_back(tc);
    agent::ChatMessage out = msg("tool", big);
    // The shared ID ties each output to the call before it, as in a real tool exchange.
    out.ToolCallID = tc.ID;
    m_->history.push_back(call);
    m_->history.push_back(out);
  }
  m_->Update(resultOf(*startManualCompaction(*m_)));
  EXPECT_TRUE(has(transcript(), "无法压缩(summariser down),已改回收"));
  // Index 2 is the oldest tool output, after the user message and the first call.
  EXPECT_LT(m_->history[2].Content.size(), big.size());
}

TEST_F(Compaction, TurnEndsCompactInTheForegroundAtTheTrigger) {
  m_->models.Pro.ContextWindow = 65536;
  type("hi");
  m_->lastUsage = agent::UsageInfo{};
  // Usage exactly equal to the trigger is already enough to start a compaction.
  m_->lastUsage->PromptTokens = agent::CompactTriggerTokens(65536);
  term::Cmd end = feed(agent::StreamDoneMsg{});
  EXPECT_TRUE(m_->compactingFG);
  type("queued");
  // Still one channel: the queued text has not opened a second turn while the compaction holds the
  // foreground.
  EXPECT_EQ(channels_.size(), 1u);
  auto e = effectsOf(m_->Update(resultOf(end)));
  EXPECT_EQ(m_->summary, "the summary");
  EXPECT_EQ(e.reads, 1);  // the result pops the queue
  EXPECT_EQ(channels_.size(), 2u);
}

// Without a usage report a long history is counted off the loop: the turn
// ends (and decides on compaction) only once that count lands, with the
// figure a count in place gives; what is typed meanwhile waits in the
// queue, and a turn interrupted meanwhile drops the count.
TEST_F(Compaction, ALongHistoryWithoutUsageIsCountedOffTheLoopBeforeTheTurnEnds) {
  m_->models.Pro.ContextWindow = 65536;
  std::string answer;
  while (answer.size() < (256 << 10)) answer += std::to_string(answer.size()) + " ";
  type("hi");
  m_->history.push_back(msg("assistant", answer));
  // Computed from the same four inputs before the turn ends, as the figure the count made off the
  // loop has to match.
  const int64_t want = agent::EstimatePromptTokens(m_->workspace, m_->skillCatalog, m_->summary, m_->history);
  // Guards the set-up: below the trigger, the later expectation of a compaction would fail for the
  // wrong reason.
  ASSERT_GE(want, agent::CompactTriggerTokens(65536));
  term::Msg counted = resultOf(feed(agent::StreamDoneMsg{}));
  EXPECT_TRUE(m_->streaming);
  EXPECT_FALSE(m_->compactingFG);
  type("queued");
  EXPECT_EQ(channels_.size(), 1u);
  // The pointer form of any_cast gives null for another message type, where the value form would
  // throw.
  const auto* c = std::any_cast<promptCountMsg>(&counted);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->tokens, want);
  // Only delivering the count ends the turn, and the command that comes back is the compaction
  // itself.
  term::Cmd compaction = m_->Update(counted);
  EXPECT_FALSE(m_->streaming);
  EXPECT_TRUE(m_->compactingFG);
  m_->Update(resultOf(compaction));
  EXPECT_EQ(m_->summary, "the summary");
  EXPECT_EQ(channels_.size(), 2u);  // the queued input's turn

  m_->history.push_back(msg("assistant", answer));
  counted = resultOf(feed(agent::StreamDoneMsg{}));
  // The interrupt ends the turn while its count is still undelivered, so the late message must
  // neither start a compaction nor disturb the idle status.
  key("ctrl+c");
  EXPECT_FALSE(m_->streaming);
  m_->Update(counted);
  EXPECT_FALSE(m_->compactingFG);
  EXPECT_EQ(m_->status, "idle");
}

TEST_F(Compaction, ShadowRunsAtTheThresholdsPassed) {
  m_->models.Pro.ContextWindow = 1000000;
  struct Step {
    int64_t pct;
    int64_t want;  // threshold run, 0 for none
  };
  // The steps share one session, so the last threshold done carries over. At 40 the 30 threshold
  // has already run and 45 is not reached, so nothing starts; 47 then passes 45.
  const Step steps[] = {{31, 30}, {40, 0}, {47, 45}, {62, 60}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.pct);
    m_->lastUsage = agent::UsageInfo{};
    // One percent of the 1000000 window is 10000 tokens, so 31 becomes 310000.
    m_->lastUsage->PromptTokens = s.pct * 10000;
    term::Cmd run = m_->shadowRun(*m_, 1000000);
    EXPECT_EQ(static_cast<bool>(run), s.want != 0);
    if (!run) continue;
    EXPECT_EQ(m_->shadowDonePct, s.want);
    m_->Update(resultOf(run));
    EXPECT_FALSE(m_->shadowing);
    EXPECT_EQ(store_->LoadShadow(), (std::pair<std::string, int64_t>{"the summary", 2}));
  }
}

TEST_F(Compaction, AShadowOfAnOlderGenerationIsDropped) {
  m_->lastUsage = agent::UsageInfo{};
  m_->lastUsage->PromptTokens = 40000;  // 61% of 65536
  // With no window set on the model, compactCtxWin has to supply one, or the share of 40000 tokens
  // could not pass a threshold.
  m_->models.Pro.ContextWindow = 0;
  term::Cmd run = m_->shadowRun(*m_, compactCtxWin(*m_));
  ASSERT_TRUE(run);
  // The result belongs to the generation in force when the run started, so raising the number by
  // hand is enough to make it stale.
  ++m_->compactGen;  // an in-turn compaction meanwhile
  m_->Update(resultOf(run));
  EXPECT_EQ(store_->LoadShadow().first, "");
}

// The limit is strict: at 3600 seconds the shadow stays stored, at 3601 it replaces the first two
// messages. Applying it also clears it from the store, so it cannot cut the history a second time.
TEST_F(Compaction, AStoredShadowIsAppliedOnlyAfterAnHour) {
  store_->SaveShadow("shadow text", 2);
  setSnapshotAge(std::chrono::seconds(3600));
  applyStaleShadow(*m_);
  EXPECT_EQ(m_->summary, "");
  setSnapshotAge(std::chrono::seconds(3601));
  applyStaleShadow(*m_);
  EXPECT_EQ(m_->summary, "shadow text");
  EXPECT_EQ(m_->history.front().Content, "two");
  EXPECT_EQ(store_->LoadShadow().first, "");
}

TEST_F(Compaction, RestartCompactionNeedsAFreshChangedSnapshotAndALargeHistory) {
  std::string filler;
  // The filler is 16890 bytes, and twelve messages carry it, so the history grows by a little over
  // 200000 bytes.
  for (int i = 0; i < 3000; ++i) filler += "n" + std::to_string(i) + " ";
  for (int i = 0; i < 6; ++i) {
    m_->history.push_back(msg("user", filler + " " + std::to_string(i)));
    m_->history.push_back(msg("assistant", filler));
  }
  // The hour limit is the reverse of the one for a stored shadow: 3601 seconds is too old for a
  // restart compaction, while 3600 still qualifies.
  setSnapshotAge(std::chrono::seconds(3601));
  EXPECT_FALSE(detectRestartCompaction(*m_));
  setSnapshotAge(std::chrono::seconds(3600));
  ASSERT_TRUE(detectRestartCompaction(*m_));
  EXPECT_TRUE(m_->compacting);
  // Not in the foreground, so turns may run meanwhile, yet the compacting flag still blocks a
  // manual request.
  EXPECT_FALSE(m_->compactingFG);
  EXPECT_EQ(m_->pendingCompactSys, "system prompt");
  EXPECT_FALSE(startManualCompaction(*m_));

  // Detection only marks the session and keeps the old system prompt; the separate command makes
  // the summariser call, with that prompt.
  m_->Update(resultOf(restartCompactionCmd(*m_)));
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].sys, "system prompt");
  EXPECT_EQ(calls_[0].model, "pro-model");
  EXPECT_FALSE(m_->compacting);
  EXPECT_EQ(m_->summary, "the summary");

  // A small history starts nothing.
  m_->history = {msg("user", "one")};
  EXPECT_FALSE(detectRestartCompaction(*m_));
}

}  // namespace
}  // namespace mivra::tui

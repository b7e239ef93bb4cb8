/*
 * Checks the scheduler that runs a graph of plan nodes: a node starts once its upstreams are done,
 * independent nodes run at the same time, and a node that cannot start is blocked with a reason.
 * The tests pass in an executeFunc as the work of a node, then look at the returned nodes, which
 * keep the input order, and at the status messages sent through a TurnChan. Nodes run on several
 * threads, so counters and flags shared by runners need a lock or an atomic.
 */
#include "agent/scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace mivra::agent {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// The id is used twice, so it is copied and not moved. The last two fields are the status and the
// summary, empty until runDAG fills them.
schedulerNode node(std::string id, std::vector<std::string> deps = {}) {
  return {id, "title " + id, "", std::move(deps), "", ""};
}

// "id:status" of every TaskStatusMsg, in the order sent.
std::vector<std::string> statuses(TurnChan& ch) {
  std::vector<std::string> out;
  ch.Close();
  while (auto m = ch.TryRecv()) {
    if (auto* s = std::get_if<TaskStatusMsg>(&*m)) out.push_back(s->ID + ":" + s->Status);
  }
  return out;
}

// Gives the size of the list for an absent entry, which places it after everything that is
// present.
size_t indexOf(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<size_t>(std::find(v.begin(), v.end(), s) - v.begin());
}

TEST(Scheduler, DiamondRunsTheMiddleTogetherAndTheLastAfterBoth) {
  std::mutex mu;
  std::condition_variable cv;
  int middleStarted = 0;
  UpstreamTable lastUpstream;
  executeFunc runner = [&](const schedulerNode& n, const UpstreamTable& up) -> base::Result<std::string> {
    if (n.ID == "b" || n.ID == "c") {
      // Each middle node waits for the other: only parallel runs get past.
      std::unique_lock lock(mu);
      ++middleStarted;
      cv.notify_all();
      // The time limit turns a scheduler that runs nodes one by one into a failed node instead of
      // a test that hangs.
      if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return middleStarted == 2; })) {
        return base::Error("not parallel");
      }
    }
    // Needs no lock: only d writes it, and the test reads it after runDAG has returned.
    if (n.ID == "d") lastUpstream = up;
    return "out " + n.ID;
  };
  // Nobody reads until runDAG is over, so the channel must have room for all the messages; a full
  // one would hold up the senders.
  auto ch = std::make_shared<TurnChan>(kTurnChanSlots);
  auto nodes = runDAG(base::Context::Background(), {node("a"), node("b", {"a"}), node("c", {"a"}), node("d", {"b", "c"})},
                      runner, ch);
  for (const auto& n : nodes) {
    EXPECT_EQ(n.Status, kStatusDone) << n.ID;
    EXPECT_EQ(n.Summary, "out " + n.ID);
  }
  // Only direct upstreams are handed over, with their outputs. Node a is an ancestor of d but not
  // in its table.
  EXPECT_THAT(lastUpstream, ElementsAre(Pair("b", "out b"), Pair("c", "out c")));
  auto sent = statuses(*ch);
  // Four nodes with two messages each, running and done. The order between b and c is left open
  // because they run together.
  ASSERT_EQ(sent.size(), 8u);
  EXPECT_EQ(sent.front(), "a:running");
  EXPECT_LT(indexOf(sent, "a:done"), indexOf(sent, "b:running"));
  EXPECT_LT(indexOf(sent, "a:done"), indexOf(sent, "c:running"));
  EXPECT_LT(indexOf(sent, "b:done"), indexOf(sent, "d:running"));
  EXPECT_LT(indexOf(sent, "c:done"), indexOf(sent, "d:running"));
  EXPECT_EQ(sent.back(), "d:done");
}

// A slow reader holds the node threads in their sends; a dependant must still
// not be announced before every upstream's final status. c finishes just after
// b, so the scheduler scans while b may still be waiting to report.
TEST(Scheduler, UpstreamFinalStatusGoesOutBeforeTheDependantStartsWithASlowReader) {
  std::atomic<bool> bReturning{false};
  executeFunc runner = [&](const schedulerNode& n, const UpstreamTable&) -> base::Result<std::string> {
    if (n.ID == "b") bReturning = true;
    if (n.ID == "c") {
      while (!bReturning) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return "ok";
  };
  // The order under test depends on thread timing, so a single round could pass by luck.
  for (int round = 0; round < 100; ++round) {
    bReturning = false;
    // With a single slot, senders soon have to wait for the reader, which sleeps after each
    // message.
    auto ch = std::make_shared<TurnChan>(1);
    std::vector<std::string> sent;
    std::thread reader([&] {
      while (auto m = ch->Recv()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (auto* s = std::get_if<TaskStatusMsg>(&*m)) sent.push_back(s->ID + ":" + s->Status);
      }
    });
    runDAG(base::Context::Background(), {node("a"), node("b", {"a"}), node("c", {"a"}), node("d", {"b", "c"})},
           runner, ch);
    // Closing ends the reader's loop. The join must come before sent is read, since the reader
    // thread fills it without a lock.
    ch->Close();
    reader.join();
    ASSERT_EQ(sent.size(), 8u) << "round " << round;
    ASSERT_LT(indexOf(sent, "b:done"), indexOf(sent, "d:running")) << "round " << round;
    ASSERT_LT(indexOf(sent, "c:done"), indexOf(sent, "d:running")) << "round " << round;
  }
}

// The failure of a travels down the chain: b is blocked by a, and c by b although b never ran. The
// unrelated node still finishes.
TEST(Scheduler, FailuresBlockDependantsAndCyclesAreReported) {
  executeFunc runner = [](const schedulerNode& n, const UpstreamTable&) -> base::Result<std::string> {
    if (n.ID == "a") return base::Error("boom");
    return "ok";
  };
  auto ch = std::make_shared<TurnChan>(kTurnChanSlots);
  auto nodes = runDAG(base::Context::Background(), {node("a"), node("b", {"a"}), node("c", {"b"}), node("ok")},
                      runner, ch);
  struct Want {
    const char* status;
    std::string summary;
  } want[] = {{kStatusFailed, "失败: boom"},
              {kStatusBlocked, std::string(kBlockedUpstream)},
              {kStatusBlocked, std::string(kBlockedUpstream)},
              {kStatusDone, "ok"}};
  ASSERT_EQ(nodes.size(), 4u);
  for (size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(nodes[i].Status, want[i].status) << nodes[i].ID;
    EXPECT_EQ(nodes[i].Summary, want[i].summary) << nodes[i].ID;
  }
  auto sent = statuses(*ch);
  EXPECT_EQ(sent.size(), 6u);  // a, ok: running and final; b, c: blocked once
  EXPECT_LT(indexOf(sent, "a:failed"), indexOf(sent, "b:blocked"));
  EXPECT_LT(indexOf(sent, "b:blocked"), indexOf(sent, "c:blocked"));

  // w waits on x, which is listed after it and blocks in the same pass while
  // nothing runs: w can never start.
  ch = std::make_shared<TurnChan>(kTurnChanSlots);
  // An upstream id that is not in the plan counts as one that failed, so x is blocked for that
  // reason and w for the cycle. The new channel is needed because statuses() closed the first one.
  nodes = runDAG(base::Context::Background(), {node("w", {"x"}), node("x", {"missing"})}, runner, ch);
  EXPECT_EQ(nodes[0].Summary, kBlockedCycle);
  EXPECT_EQ(nodes[1].Summary, kBlockedUpstream);
  EXPECT_THAT(statuses(*ch), ElementsAre("x:blocked", "w:blocked"));

  // The same outcome without a channel.
  auto quiet = runDAG(base::Context::Background(), {node("a"), node("b", {"a"})}, runner, nullptr);
  EXPECT_EQ(quiet[1].Status, kStatusBlocked);
}

// The node waits for itself, so the runner is never called. With 0 of 1 nodes done the tool result
// is a failure, yet its output is still the full report.
TEST(Scheduler, SelfDependencyFailsTheCall) {
  executeFunc runner = [](const schedulerNode&, const UpstreamTable&) -> base::Result<std::string> { return "x"; };
  auto ch = std::make_shared<TurnChan>(kTurnChanSlots);
  tools::ToolResult r = executeCreatePlan(base::Context::Background(),
                                          R"({"plans":[{"id":"s","title":"loop","depends_on":["s"]}]})", runner, ch);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Output, "已执行完毕,共 1 个节点。\n  ⏸ [s] loop — 循环依赖或孤儿依赖,无法调度\n\n0/1 成功。请基于以上结果给用户写一段简洁的最终总结。");
  ch->Close();
  auto first = ch->TryRecv();
  // The plan is announced before any status message, so a reader knows the nodes first.
  ASSERT_TRUE(first && std::holds_alternative<PlanCreatedMsg>(*first));
  EXPECT_EQ(std::get<PlanCreatedMsg>(*first).Kind, "createplan");
}

TEST(Scheduler, CancellationBlocksWaitersAndWaitsForRunners) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  std::atomic<int> running{0};
  std::atomic<int> ended{0};
  // A structured binding cannot be captured by clang 14; the reference can.
  executeFunc runner = [&, &ctx = ctx](const schedulerNode&, const UpstreamTable&) -> base::Result<std::string> {
    ++running;
    // Holds the node until the context is cancelled, so that a and b are both still running when
    // that happens.
    ctx.Wait();
    ++ended;
    return *ctx.Err();
  };
  auto ch = std::make_shared<TurnChan>(kTurnChanSlots);
  // Cancels only after both runners have started; otherwise a or b could be stopped before it ran,
  // and the counts below would not hold.
  std::thread canceller([&, cancel = cancel] {
    while (running.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancel();
  });
  auto nodes = runDAG(ctx, {node("a"), node("b"), node("c", {"a"}), node("d", {"b"}), node("e", {"c"})}, runner, ch);
  canceller.join();
  // Both runners had ended by the time runDAG returned: it waits for running nodes and does not
  // abandon them.
  EXPECT_EQ(ended.load(), 2);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(nodes[i].Status, kStatusFailed);
    EXPECT_EQ(nodes[i].Summary, "失败: context canceled");
  }
  // The reason is the cancellation, even for c and d, whose upstreams failed, and for e, which
  // waits on c.
  for (size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(nodes[i].Status, kStatusBlocked);
    EXPECT_EQ(nodes[i].Summary, kBlockedCanceled);
  }
  // Nodes blocked by cancellation are marked in the returned list only; no message is sent for
  // them.
  for (const std::string& s : statuses(*ch)) EXPECT_THAT(s, ::testing::Not(::testing::EndsWith(":blocked")));
}

// Done and failed have marks of their own, and a node still listed as running gets "?". An empty
// summary leaves the dash in place. One done node out of three is enough here for Success to be
// true.
TEST(Scheduler, ReportLinesAndMarks) {
  std::vector<schedulerNode> nodes = {{"1", "读代码", "", {}, kStatusDone, "好了"},
                                      {"2", "写", "", {}, kStatusFailed, "失败: x"},
                                      {"3", "测", "", {}, kStatusRunning, ""}};
  tools::ToolResult r = planReport(nodes);
  EXPECT_TRUE(r.Success);
  EXPECT_EQ(r.Output,
            "已执行完毕,共 3 个节点。\n  ✓ [1] 读代码 — 好了\n  ✗ [2] 写 — 失败: x\n  ? [3] 测 — \n\n1/3 成功。"
            "请基于以上结果给用户写一段简洁的最终总结。");
}

}  // namespace
}  // namespace mivra::agent

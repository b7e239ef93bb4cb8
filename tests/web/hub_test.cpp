/*
 * Feeds events to a Hub through Broadcast and checks the two views it offers: the snapshot, which
 * folds the events into the current state, and the queue each subscriber reads. A Subscription
 * carries a snapshot taken on joining, and its queue continues from that point. The tests call
 * Flush before reading from a queue, whereas SnapshotCopy reflects a broadcast without it. Further
 * tests pin down what happens to a full subscriber, how tool results find their calls, and which
 * events change or clear which part of the state.
 */
#include "web/hub.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace mivra::web {
namespace {

Event ev(std::string kind, std::string text = "") {
  Event e;
  e.Kind = std::move(kind);
  e.Text = std::move(text);
  return e;
}

Event toolCall(const std::string& name) {
  Event e = ev("tool_call");
  e.Name = name;
  e.Args = "{}";
  return e;
}

// An absent success is kept apart from false here, so a test can send a result that does not say
// how the call went.
Event toolResult(const std::string& name, std::optional<bool> success, std::string out = "out") {
  Event e = ev("tool_result");
  e.Name = name;
  e.Output = std::move(out);
  e.Success = success;
  return e;
}

// Flushes, then empties the queue into "kind:" followed by text and ID with nothing between them,
// such as "notice:overflow" or "tool_call:1". It reads unambiguously while an event has just one
// of the two.
std::vector<std::string> drain(Hub& hub, EventQueue& q) {
  hub.Flush();
  std::vector<std::string> kinds;
  while (auto e = q.TryRecv()) kinds.push_back((*e)->Kind + ":" + (*e)->Text + (*e)->ID);
  return kinds;
}

// Each test gets a new hub, so tool ids start at 1 and no subscriber is left from another test.
class HubTest : public ::testing::Test {
 protected:
  Hub hub{"flash-m", "pro-m", "/ws", "en"};
};

// The snapshot holds "Hello" and the queue adds ", wor" and "ld". Joining them shows a lost or
// repeated token at once, and does not depend on how many events carry the rest.
TEST_F(HubTest, SubscribingMidAnswerGivesTheTextSoFarThenExactlyTheRest) {
  hub.Broadcast(ev("user_message", "q"));
  hub.Broadcast(ev("token", "Hel"));
  hub.Broadcast(ev("token", "lo"));
  Subscription sub = hub.Subscribe();
  hub.Broadcast(ev("token", ", wor"));
  hub.Broadcast(ev("token", "ld"));
  std::string text = sub.Snapshot.Messages.back().Content;
  hub.Flush();
  while (auto e = sub.Queue().TryRecv()) text += (*e)->Text;
  EXPECT_EQ(text, "Hello, world");
  EXPECT_EQ(hub.SnapshotCopy().Messages.back().Content, "Hello, world");
}

// Browsers joining while the answer streams: whatever moment each joins at,
// its snapshot and its queue together hold the whole answer exactly once.
TEST_F(HubTest, SubscribersJoiningDuringAStreamEachGetTheWholeAnswerOnce) {
  // Sent before the thread starts, so Messages is never empty and back() is valid. A subscriber
  // that joins before the first token finds the user's entry last and starts from an empty text.
  hub.Broadcast(ev("user_message", "q"));
  constexpr int kPieces = 400;  // within one queue: nobody is dropped
  std::string expected;
  for (int i = 0; i < kPieces; ++i) expected += std::to_string(i) + " ";
  std::thread loop([&] {
    for (int i = 0; i < kPieces; ++i) hub.Broadcast(ev("token", std::to_string(i) + " "));
  });
  std::vector<Subscription> subs;
  for (int i = 0; i < 40; ++i) {
    subs.push_back(hub.Subscribe());
    std::this_thread::yield();
  }
  // After the join no more tokens can be broadcast, so the flush that follows covers the whole
  // answer before the queues are read.
  loop.join();
  hub.Flush();
  for (auto& sub : subs) {
    const auto& msgs = sub.Snapshot.Messages;
    std::string text = msgs.back().Role == "assistant" ? msgs.back().Content : "";
    while (auto e = sub.Queue().TryRecv()) text += (*e)->Text;
    ASSERT_EQ(text, expected);
  }
  EXPECT_EQ(hub.SubscriberCount(), subs.size());
}

TEST_F(HubTest, FullSubscriberIsDroppedWhileOthersStillReceive) {
  Subscription slow = hub.Subscribe();
  Subscription fast = hub.Subscribe();
  // Both get the same notices, but fast is emptied each round and slow is never read. After
  // kSubscriberQueueSlots rounds slow is exactly full, which is still allowed; it is the next
  // event that closes it.
  for (size_t i = 0; i < kSubscriberQueueSlots; ++i) {
    hub.Broadcast(ev("notice", std::to_string(i)));
    hub.Flush();
    ASSERT_TRUE(fast.Queue().TryRecv());
  }
  EXPECT_FALSE(slow.Queue().Closed());
  hub.Broadcast(ev("notice", "overflow"));
  hub.Flush();
  EXPECT_TRUE(slow.Queue().Closed());
  EXPECT_EQ(slow.Queue().Size(), kSubscriberQueueSlots);  // what it holds is still readable
  EXPECT_EQ(drain(hub, fast.Queue()), std::vector<std::string>{"notice:overflow"});
  EXPECT_EQ(hub.SubscriberCount(), 1u);
  slow.Cancel();  // after the drop: harmless, and the other subscriber stays
  slow.Cancel();
  EXPECT_EQ(hub.SubscriberCount(), 1u);
  fast.Cancel();
  EXPECT_TRUE(fast.Queue().Closed());
  EXPECT_EQ(hub.SubscriberCount(), 0u);
}

// The calls get ids 1 and 2. The first result goes to 2, the second to 1 as the one still running,
// and the third finds none: it is still sent on, with an empty ID, and adds no entry to ToolCalls.
TEST_F(HubTest, ToolResultsCompleteTheNewestRunningCallOfThatName) {
  Subscription sub = hub.Subscribe();
  hub.Broadcast(toolCall("Bash"));
  hub.Broadcast(toolCall("Bash"));
  hub.Broadcast(toolResult("Bash", true, "second"));
  hub.Broadcast(toolResult("Bash", std::nullopt, "first"));
  hub.Broadcast(toolResult("Bash", true, "nothing left"));
  EXPECT_EQ(drain(hub, sub.Queue()),
            (std::vector<std::string>{"tool_call:1", "tool_call:2", "tool_result:2", "tool_result:1", "tool_result:"}));
  Snapshot s = hub.SnapshotCopy();
  ASSERT_EQ(s.ToolCalls.size(), 2u);
  EXPECT_EQ(s.ToolCalls[0].Status, "failed");  // success absent counts as failure
  EXPECT_EQ(s.ToolCalls[0].Output, "first");
  EXPECT_EQ(s.ToolCalls[1].Status, "done");
  // The transcript entry of a call is completed along with its ToolCalls record; index 1 is the
  // call with id 2 in both lists.
  EXPECT_EQ(s.Messages[1].Status, "done");
  EXPECT_EQ(s.Messages[1].Output, "second");
}

// Loading another conversation does not reset the counter: the Read before it took id 1, so the
// one after it gets 2. The subscription comes after the load, which keeps the earlier events out
// of the queue.
TEST_F(HubTest, ToolIdsKeepCountingAcrossConversations) {
  hub.Broadcast(toolCall("Read"));
  Event loaded = ev("session_loaded");
  loaded.Messages = {{"user", "old", "", "", "", "", ""}};
  hub.Broadcast(loaded);
  Subscription sub = hub.Subscribe();
  hub.Broadcast(toolCall("Read"));
  EXPECT_EQ(drain(hub, sub.Queue()), std::vector<std::string>{"tool_call:2"});
}

// A piece is appended while the last entry is of its own kind; otherwise it opens a new entry. The
// tool call therefore splits what surrounds it, and turning showThinking off drops later reasoning
// but keeps the entries already made.
TEST_F(HubTest, TokensAndReasoningOpenAlternatingEntries) {
  hub.Broadcast(ev("reasoning_token", "hidden"));  // mirrored only while showThinking is on
  EXPECT_TRUE(hub.SnapshotCopy().Messages.empty());
  hub.Broadcast(ev("show_thinking", "on"));
  hub.Broadcast(ev("reasoning_token", "think "));
  hub.Broadcast(ev("reasoning_token", "more"));
  hub.Broadcast(ev("token", "answer"));
  hub.Broadcast(ev("reasoning_token", "again"));
  hub.Broadcast(toolCall("Grep"));
  hub.Broadcast(ev("token", "after tool"));
  hub.Broadcast(ev("show_thinking", "off"));
  hub.Broadcast(ev("reasoning_token", "dropped"));
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& m : hub.SnapshotCopy().Messages) got.emplace_back(m.Role, m.Content);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"thinking", "think more"},
                                                                    {"assistant", "answer"},
                                                                    {"thinking", "again"},
                                                                    {"tool", ""},
                                                                    {"assistant", "after tool"}}));
}

// Sets a pending review, questions and a queue first, so that the user_message has something to
// clear: the review and the questions go, the queue stays until the interruption.
TEST_F(HubTest, ControlAndTurnEventsFollowTheirRules) {
  Event review = ev("review_request");
  review.Name = "Write";
  hub.Broadcast(review);
  Event ask = ev("ask_request");
  ask.Questions = {{"Q?", false, {}}};
  hub.Broadcast(ask);
  Event queued = ev("queued");
  queued.Queued = {"later"};
  hub.Broadcast(queued);
  hub.Broadcast(ev("user_message", "go"));
  Snapshot s = hub.SnapshotCopy();
  EXPECT_TRUE(s.Streaming);
  EXPECT_FALSE(s.ReviewPending);
  EXPECT_TRUE(s.AskQuestions.empty());
  EXPECT_EQ(s.Queued, std::vector<std::string>{"later"});  // user_message keeps the queue

  hub.Broadcast(ev("interrupted"));
  s = hub.SnapshotCopy();
  EXPECT_FALSE(s.Streaming);
  EXPECT_TRUE(s.Queued.empty());

  // An empty value means different things by kind: it clears the balance but leaves the mode at
  // "plan". For show_thinking the value "yes" turns it off again after "on".
  hub.Broadcast(ev("balance", "$3"));
  hub.Broadcast(ev("balance", ""));
  hub.Broadcast(ev("mode", "plan"));
  hub.Broadcast(ev("mode", ""));
  hub.Broadcast(ev("show_thinking", "on"));
  hub.Broadcast(ev("show_thinking", "yes"));
  Event sw = ev("model_switch");
  sw.Role = "pro";
  hub.Broadcast(sw);
  s = hub.SnapshotCopy();
  EXPECT_EQ(s.Balance, "");
  EXPECT_EQ(s.Mode, "plan");
  EXPECT_FALSE(s.ShowThinking);
  EXPECT_EQ(s.Models.ActiveRole, "pro");
}

TEST_F(HubTest, PlanEventsFillTodoOrStepsAndStatusUpdatesOnlyGivenFields) {
  Event todo = ev("plan");
  todo.PlanKind = "todo";
  todo.Plan = {{"1", "a", "", "pending", "", {}}};
  hub.Broadcast(todo);
  Event steps = ev("plan");
  steps.PlanKind = "createplan";
  steps.Plan = {{"1", "s", "pro", "pending", "", {}}};
  hub.Broadcast(steps);
  Event st = ev("plan_status");
  st.ID = "1";
  st.Summary = "half";
  hub.Broadcast(st);
  Snapshot s = hub.SnapshotCopy();
  EXPECT_EQ(s.Plan[0].Status, "pending");
  EXPECT_EQ(s.Plan[0].Summary, "half");
  EXPECT_EQ(s.Step[0].Summary, "half");

  Event empty_steps = ev("plan");
  empty_steps.PlanKind = "createplan";
  hub.Broadcast(empty_steps);
  s = hub.SnapshotCopy();
  EXPECT_TRUE(s.Step.empty());
  EXPECT_EQ(s.Plan.size(), 1u);
}

// The empty second name replaces "pro-m" instead of meaning "unchanged". The third argument is the
// active role, which the event carries in Role.
TEST_F(HubTest, SetModelsReplacesAllThreeAndTellsSubscribers) {
  Subscription sub = hub.Subscribe();
  hub.SetModels("f2", "", "pro");
  EXPECT_EQ(hub.SnapshotCopy().Models, (ModelsInfo{"f2", "", "pro"}));
  hub.Flush();
  auto e = sub.Queue().TryRecv();
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)->Kind, "models");
  EXPECT_EQ((*e)->Flash, "f2");
  EXPECT_EQ((*e)->Role, "pro");
}

}  // namespace
}  // namespace mivra::web

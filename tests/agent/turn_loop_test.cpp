// The turn loop against the fake model endpoint: the order of a turn's
// messages, reminders and their limits, failed batches, and the approval
// and refusal of the tools that change the workspace.

#include "agent/turn_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>

#include "agent/client.h"
#include "agent/compact.h"
#include "agent/completion_gate.h"
#include "tests/support/http_server.h"
#include "tests/support/model_script.h"

namespace mivra::agent {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::CallsAnswer;
using testing::ModelAnswer;
using testing::ScriptedAnswer;
using testing::ScriptedCall;
using testing::TextAnswer;
namespace fs = std::filesystem;

constexpr const char* kCompletions = "/chat/completions";

// The short name of a message's type, for comparing orders.
std::string kind(const StreamMsg& m) {
  // Listed in the order of the variant's alternatives, because index() picks the name; an
  // alternative added or moved there needs the same change here.
  static const char* const names[] = {
      "Token",       "Reasoning",  "ToolStart",      "ToolResult",      "History",   "Usage",
      "ModelSwitch", "Prefix",     "RetryNotice",    "Compacting",      "Compacted", "CompactFailed",
      "Reclaimed",   "BudgetLow",  "VisionUnsupported", "PlanCreated", "TaskStatus", "AskUser",
      "Done",        "Err"};
  return names[m.index()];
}

std::vector<std::string> kinds(const std::vector<StreamMsg>& msgs) {
  std::vector<std::string> out;
  for (const StreamMsg& m : msgs) out.push_back(kind(m));
  return out;
}

// Drives whole turns against a local server. Answers are queued with script() in the order the
// requests will arrive, sub-agents and the summariser included, then run() or cancelWhen() plays
// the turn and the test looks at the messages sent and the request bodies received. Each test gets
// a fresh server, options and scratch directory.
class TurnLoopTest : public ::testing::Test {
 protected:
  TurnLoopTest() {
    options_.Models.Flash = ModelEntry{server_.Url(""), "m-flash", "key", 0, 0, "", "", false};
    // Pinning keeps the turn on this one model; the SwitchModel test sets auto instead and adds a
    // second.
    options_.ModelPin = "flash";
    options_.WorkingMode = "velmaris";
    // The process id keeps test processes running side by side apart; within one process the path
    // is reused, and the destructor clears it between tests.
    dir_ = fs::temp_directory_path() / ("mivra-turn-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  ~TurnLoopTest() override { fs::remove_all(dir_); }

  void script(testing::Answer a) { server_.Enqueue(kCompletions, std::move(a)); }

  // Runs a turn to the closing of its channel. Approvals are answered by
  // approve (refused when it is not set).
  std::vector<StreamMsg> run(AgentMode mode = AgentMode::Auto,
                             std::function<bool(const ToolCallStartMsg&)> approve = nullptr,
                             std::vector<ChatMessage> history = {user("do it")}) {
    // The empty workspace means the history gets no system message, so message 0 in these tests is
    // the first entry of history.
    TurnStream turn = StartStream(base::Context::Background(), history, mode, "", options_);
    std::vector<StreamMsg> msgs;
    while (auto m = turn.Listen()) {
      // ReviewCh is set just on calls that need approval, and the turn waits for its answer, so it
      // has to be sent before the next Listen. start points into m, which is why m is moved away
      // only after this.
      if (auto* start = std::get_if<ToolCallStartMsg>(&*m); start && start->ReviewCh) {
        start->ReviewCh->TrySend(approve ? approve(*start) : false);
      }
      msgs.push_back(std::move(*m));
    }
    return msgs;
  }

  // Cancels the turn once seen(message) holds, then reads it to its end: the
  // streams in flight are dropped at once, nothing is asked of the model any
  // more, and neither Done nor an error follows.
  void cancelWhen(const std::function<bool(const StreamMsg&)>& seen, size_t wantRequests) {
    auto [ctx, cancel] = base::WithCancel(base::Context::Background());
    TurnStream turn = StartStream(ctx, {user("go")}, AgentMode::Auto, "", options_);
    for (bool hit = false; !hit;) {
      auto m = turn.Listen();
      ASSERT_TRUE(m.has_value()) << "closed before the cancel point";
      hit = seen(*m);
    }
    // The awaited message may come before the requests it leads to have arrived; cancelling
    // earlier would make the final count depend on timing.
    ASSERT_TRUE(server_.WaitForRequests(wantRequests));
    const auto started = std::chrono::steady_clock::now();
    cancel();
    std::vector<std::string> after;
    while (auto m = turn.Listen()) after.push_back(kind(*m));
    // Well inside the 30 s the stalled answers would otherwise hold the turn.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    // The cancelled batch hands over what it finished.
    EXPECT_THAT(after, ::testing::Each(::testing::AnyOf("TaskStatus", "Token", "ToolResult", "History")));
    EXPECT_EQ(server_.Requests().size(), wantRequests);
  }

  static ChatMessage user(std::string text) {
    ChatMessage m;
    m.Role = "user";
    m.Content = std::move(text);
    return m;
  }

  // The messages array of the n-th request.
  nlohmann::json requestMessages(size_t n) {
    // n counts from 0 over everything the server has received, requests of sub-agents and the
    // summariser included.
    const auto reqs = server_.Requests();
    EXPECT_GT(reqs.size(), n);
    // EXPECT does not stop the function, so this return keeps the next line from reading past the
    // end.
    if (reqs.size() <= n) return nlohmann::json::array();
    return nlohmann::json::parse(reqs[n].body)["messages"];
  }

  std::string file(const std::string& name) const { return (dir_ / name).string(); }

  testing::TestHttpServer server_;
  TurnOptions options_;
  fs::path dir_;
};

template <typename T>
const T& last(const std::vector<StreamMsg>& msgs) {
  // std::get throws when the last message is of another type, so callers first assert its kind.
  return std::get<T>(msgs.back());
}

TEST_F(TurnLoopTest, PlainAnswerEndsWithTheFinalHistoryThenDone) {
  ScriptedAnswer a;
  a.pieces = {"Hel", "lo"};
  a.prompt_tokens = 12;
  a.completion_tokens = 2;
  script(ModelAnswer(a));

  const auto msgs = run();
  // The usage follows the last token, and the final history comes before Done, so a reader that
  // stops at Done already has it.
  EXPECT_THAT(kinds(msgs), ElementsAre("ModelSwitch", "Prefix", "Token", "Token", "Usage", "History", "Done"));
  EXPECT_EQ(std::get<ModelSwitchMsg>(msgs[0]).ModelID, "m-flash");
  EXPECT_EQ(std::get<ModelSwitchMsg>(msgs[0]).Role, "flash");
  EXPECT_EQ(std::get<UsageMsg>(msgs[4]).Usage.PromptTokens, 12);
  const auto& history = *std::get<HistoryUpdateMsg>(msgs[5]).History;
  ASSERT_EQ(history.size(), 2u);  // no workspace: no system message
  EXPECT_EQ(history[0].Content, "do it");
  EXPECT_EQ(history[1].Role, "assistant");
  EXPECT_EQ(history[1].Content, "Hello");
}

// An endpoint that reasons without end costs the history no more than the
// cap: the next request does not carry it whole.
TEST_F(TurnLoopTest, ReasoningPastTheCapIsNotKeptWhole) {
  ScriptedAnswer a;
  const std::string piece(256 << 10, 'r');
  // Sends at least three times the cap, in pieces of 262144 bytes, so the limit has to hold across
  // the whole stream.
  for (size_t sent = 0; sent < 3 * kMaxReasoningBytes; sent += piece.size()) a.reasoning.push_back(piece);
  a.pieces = {"done"};
  script(ModelAnswer(a));

  const auto msgs = run();
  ASSERT_EQ(kind(msgs.back()), "Done");
  const auto& history = *std::get<HistoryUpdateMsg>(msgs[msgs.size() - 2]).History;
  ASSERT_EQ(history.back().Role, "assistant");
  EXPECT_EQ(history.back().Content, "done");
  // Exactly the cap is kept and the note comes on top, so the stored text is longer than
  // kMaxReasoningBytes by the length of the note.
  EXPECT_EQ(history.back().ReasoningContent, std::string(kMaxReasoningBytes, 'r') + kReasoningCutNote);
}

TEST_F(TurnLoopTest, RequestFailureBeforeAnyPieceEndsWithTheErrorOnly) {
  // Route gives the same answer to each request on this path, so the test need not know how often
  // the client tries again.
  server_.Route(kCompletions, testing::Answer::Text(R"({"error":{"message":"bad model"}})", 400));
  const auto msgs = run();
  std::vector<std::string> seen;
  for (const auto& k : kinds(msgs)) {
    if (k != "RetryNotice") seen.push_back(k);
  }
  EXPECT_THAT(seen, ElementsAre("ModelSwitch", "Prefix", "Err"));
}

TEST_F(TurnLoopTest, CancelledWhileWaitingForApprovalSendsNothingMore) {
  script(CallsAnswer({{"c1", "Bash", R"({"command":"echo hi"})"}}));
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  TurnStream turn = StartStream(ctx, {user("run it")}, AgentMode::Review, "", options_);
  std::shared_ptr<ReviewChan> review;
  while (!review) {
    auto m = turn.Listen();
    ASSERT_TRUE(m.has_value()) << "closed before the approval request";
    if (auto* start = std::get_if<ToolCallStartMsg>(&*m)) review = start->ReviewCh;
  }
  cancel();
  // The next read already finds the channel closed: the pending call gets no result message, and
  // no Done or Err follows.
  EXPECT_FALSE(turn.Listen().has_value());
  EXPECT_TRUE(turn.Chan->Closed());
  EXPECT_TRUE(review->TrySend(true));  // a late answer is simply never read
  EXPECT_EQ(server_.Requests().size(), 1u);
}

// An answer that sends its first piece and then stalls until the server stops.
testing::Answer stalledAfter(const std::string& piece) {
  testing::Answer a = TextAnswer({piece});
  // The await becomes the third step, so the two before it, the piece among them, still go out. No
  // test keeps the gate to open it. A change in the steps TextAnswer writes would move the stall.
  a.stream.insert(a.stream.begin() + 2, testing::Step::Await(std::make_shared<testing::Gate>()));
  return a;
}

TEST_F(TurnLoopTest, CancelledMidStreamEndsTheTurnWithoutDoneOrError) {
  script(stalledAfter("Hel"));
  cancelWhen([](const StreamMsg& m) { return kind(m) == "Token"; }, 1);
}

TEST_F(TurnLoopTest, CancelledWhileParallelPlanNodesStreamEndsEverySubAgent) {
  script(CallsAnswer({{"p1", "CreatePlan", R"({"plans":[{"id":"n1","title":"one"},{"id":"n2","title":"two"}]})"}}));
  script(stalledAfter("a"));
  script(stalledAfter("b"));
  int running = 0;
  cancelWhen([&](const StreamMsg& m) {
    // Cancels once both nodes have reported running. The three requests are the one that made the
    // plan and one for each node.
    if (auto* s = std::get_if<TaskStatusMsg>(&m); s && s->Status == kStatusRunning) ++running;
    return running == 2;
  }, 3);
}

TEST_F(TurnLoopTest, SnapshotSentBeforeAReclaimKeepsTheFullToolResults) {
  std::string text;
  // Comes to 10690 bytes a read: 33 fixed bytes on each of 300 lines plus 790 digits. Five such
  // results are far above the reclaim point set below.
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + " of a fairly long file body\n";
  std::ofstream(file("big.txt")) << text;
  options_.Models.Flash.ContextWindow = 1000;  // reclaims from about 400 tokens on
  std::vector<ScriptedCall> reads;
  for (int i = 0; i < 5; ++i) {
    reads.push_back({"r" + std::to_string(i), "Read", nlohmann::json({{"path", file("big.txt")}}).dump()});
  }
  script(CallsAnswer(reads));
  script(TextAnswer({"done"}));

  const auto msgs = run();
  EXPECT_THAT(kinds(msgs), ::testing::IsSupersetOf({"Reclaimed"}));
  std::vector<HistorySnapshot> snaps;
  for (const auto& m : msgs) {
    // The pointer is kept, not a copy of the messages, so a reclaim that changed the shared
    // history in place would show up in the earlier snapshot.
    if (auto* h = std::get_if<HistoryUpdateMsg>(&m)) snaps.push_back(h->History);
  }
  ASSERT_EQ(snaps.size(), 3u);  // after the batch, after the reclaim, at the end
  // Index 2 is the first tool result, after the task and the assistant message with the five
  // calls.
  const ChatMessage& before = (*snaps[0])[2];
  const ChatMessage& after = (*snaps[1])[2];
  ASSERT_EQ(before.Role, "tool");
  EXPECT_THAT(before.Content, HasSubstr("fairly long file body"));
  EXPECT_THAT(after.Content, StartsWith("[已回收] "));
  // The notice's prompt estimate is the history left after the reclaim plus
  // the tool list the requests carry.
  const ContextReclaimedMsg* notice = nullptr;
  int64_t tools = 0;
  for (const auto& m : msgs) {
    if (auto* r = std::get_if<ContextReclaimedMsg>(&m)) notice = r;
    if (auto* p = std::get_if<PrefixSnapshotMsg>(&m)) tools = EstTokens(p->ToolSpecsJSON);
  }
  ASSERT_NE(notice, nullptr);
  ASSERT_GT(tools, 0);
  // With 9000 tokens before, 7000 reclaimed and 500 for the tool list, the notice would have to
  // say 2500.
  EXPECT_EQ(notice->EstPromptTokens, EstimateHistoryTokens(*snaps[0]) - notice->Tokens + tools);
}

TEST_F(TurnLoopTest, CutOffCallsAreDroppedAndRemindedThreeTimesThenTheTurnFails) {
  ScriptedAnswer cut;
  cut.calls = {{"w1", "Write", R"({"path":"x.txt","content":"aaa)"}};
  cut.finish = "length";
  // Three answers are used up by reminders and the fourth ends the turn.
  for (int i = 0; i < 4; ++i) script(ModelAnswer(cut));

  const auto msgs = run();
  ASSERT_EQ(kind(msgs.back()), "Err");
  EXPECT_EQ(last<StreamErrMsg>(msgs).Err.Message(), kErrTruncatedCalls);
  EXPECT_THAT(kinds(msgs), ::testing::Not(::testing::Contains("ToolStart")));
  const nlohmann::json fourth = requestMessages(3);
  ASSERT_EQ(fourth.size(), 4u);  // the task and three reminders, no answer of the model
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(fourth[i]["role"], "user");
    EXPECT_THAT(fourth[i]["content"].get<std::string>(), StartsWith(kReminderTruncatedCalls));
  }
}

TEST_F(TurnLoopTest, ABatchRestartsTheReminderCountBeforeEmptyAnswers) {
  ScriptedAnswer cut;
  cut.calls = {{"w1", "Write", R"({"path":"x.txt")"}};
  cut.finish = "length";
  script(ModelAnswer(cut));
  script(ModelAnswer(cut));
  // Nope is not registered, so the batch fails, yet it restarts the count. Had the two reminders
  // before it still counted, the second empty answer would have ended the turn after five requests
  // instead of seven.
  script(CallsAnswer({{"n1", "Nope", "{}"}}));
  for (int i = 0; i < 4; ++i) script(TextAnswer({}));

  const auto msgs = run();
  ASSERT_EQ(kind(msgs.back()), "Err");
  EXPECT_EQ(last<StreamErrMsg>(msgs).Err.Message(), kErrEmptyAnswer);
  EXPECT_EQ(server_.Requests().size(), 7u);
  const nlohmann::json seventh = requestMessages(6);
  int emptyReminders = 0;
  for (const auto& m : seventh) {
    if (m["role"] == "user" && m["content"].get<std::string>().rfind(kReminderEmptyAnswer, 0) == 0) ++emptyReminders;
  }
  EXPECT_EQ(emptyReminders, 3);
}

TEST_F(TurnLoopTest, AnAnswerCutOffWithoutCallsIsRemindedAndKept) {
  ScriptedAnswer cut;
  cut.pieces = {"half an ans"};
  cut.prompt_tokens = 10;
  cut.completion_tokens = 50;  // the configured limit, reached
  // The script sets no finish reason, so the cut shows in completion_tokens having reached this
  // limit.
  options_.Models.Flash.MaxTokens = 50;
  script(ModelAnswer(cut));
  script(TextAnswer({"wer"}));

  const auto msgs = run();
  ASSERT_EQ(kind(msgs.back()), "Done");
  const nlohmann::json second = requestMessages(1);
  // The task, the half answer and the reminder: unlike cut-off calls, cut-off text stays in the
  // history for the model to continue.
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[1]["content"], "half an ans");
  EXPECT_THAT(second[2]["content"].get<std::string>(), StartsWith("(你上一条回复似乎被长度上限截断"));
}

TEST_F(TurnLoopTest, FifteenBatchesWithoutASuccessEndTheTurnAfterTheirHistory) {
  script(CallsAnswer({{"ok", "List", nlohmann::json({{"path", dir_.string()}}).dump()}}));
  for (int i = 0; i < 15; ++i) script(CallsAnswer({{"n" + std::to_string(i), "Nope", "{}"}}));
  script(TextAnswer({"never asked"}));

  const auto msgs = run();
  ASSERT_GE(msgs.size(), 2u);
  EXPECT_EQ(kind(msgs[msgs.size() - 2]), "History");
  ASSERT_EQ(kind(msgs.back()), "Err");
  EXPECT_EQ(last<StreamErrMsg>(msgs).Err.Message(), failedBatchesError(15));
  EXPECT_THAT(last<StreamErrMsg>(msgs).Err.Message(), HasSubstr("连续 15 轮"));
  EXPECT_EQ(server_.Requests().size(), 16u);  // the succeeding batch does not count
}

TEST_F(TurnLoopTest, ReviewModeRunsApprovedCallsAndReportsRefusals) {
  const std::string target = file("approved.txt");
  const std::string refused = file("refused.txt");
  script(CallsAnswer({{"w1", "Write", nlohmann::json({{"path", target}, {"content", "yes"}}).dump()},
                      {"b1", "Bash", nlohmann::json({{"command", "touch " + refused}}).dump()},
                      {"r1", "Read", nlohmann::json({{"path", target}}).dump()}}));
  script(TextAnswer({"ok"}));

  std::vector<std::string> asked;
  const auto msgs = run(AgentMode::Review, [&](const ToolCallStartMsg& s) {
    asked.push_back(s.Name);
    return s.Name == "Write";
  });
  ASSERT_EQ(kind(msgs.back()), "Done");
  EXPECT_THAT(asked, ElementsAre("Write", "Bash"));  // Read asks nobody
  EXPECT_TRUE(fs::exists(target));
  EXPECT_FALSE(fs::exists(refused));
  const nlohmann::json second = requestMessages(1);
  // The task, the assistant message and one result for each of the three calls; a refused call
  // gets a result too, so no call id is left without an answer.
  ASSERT_EQ(second.size(), 5u);
  EXPECT_EQ(second[3]["role"], "tool");
  EXPECT_EQ(second[3]["tool_call_id"], "b1");
  EXPECT_EQ(second[3]["content"], "操作已被用户拒绝 (review 模式)");
  // Read sees what Write stored earlier in the same batch, so the refusal of Bash between them
  // stopped neither.
  EXPECT_THAT(second[4]["content"].get<std::string>(), HasSubstr("yes"));
}

TEST_F(TurnLoopTest, PlanSubAgentsAskForApprovalOnTheTurnsChannel) {
  const std::string refused = file("sub-refused.txt");
  // All agents draw on one queue: the plan, then the node's two requests, then the parent's last.
  // That order is sure because the plan holds a single node and the parent waits for it.
  script(CallsAnswer({{"p1", "CreatePlan", R"({"plans":[{"id":"n1","title":"touch the file"}]})"}}));
  script(CallsAnswer({{"b1", "Bash", nlohmann::json({{"command", "touch " + refused}}).dump()}}));
  script(TextAnswer({"could not touch it"}));
  script(TextAnswer({"reported"}));

  std::vector<std::string> asked;
  const auto msgs = run(AgentMode::Review, [&](const ToolCallStartMsg& s) {
    asked.push_back(s.Name);
    return false;
  });
  ASSERT_EQ(kind(msgs.back()), "Done");
  EXPECT_THAT(asked, ElementsAre("Bash"));
  EXPECT_FALSE(fs::exists(refused));

  // The sub-agent's approval sits inside the plan call, between its statuses.
  std::vector<std::string> order = kinds(msgs);
  const auto from = std::find(order.begin(), order.end(), "PlanCreated");
  ASSERT_NE(from, order.end());
  // Counts six messages on from PlanCreated, where the refused Bash call sits between the node's
  // two statuses and the last ToolResult belongs to CreatePlan.
  EXPECT_EQ(std::vector<std::string>(from, from + 6),
            (std::vector<std::string>{"PlanCreated", "TaskStatus", "ToolStart", "ToolResult", "TaskStatus",
                                      "ToolResult"}));

  // The sub-agent's second request carries the refusal as its call's result.
  const nlohmann::json sub = requestMessages(2);
  ASSERT_FALSE(sub.empty());
  EXPECT_EQ(sub.back()["role"], "tool");
  EXPECT_EQ(sub.back()["tool_call_id"], "b1");
  EXPECT_EQ(sub.back()["content"], "操作已被用户拒绝 (review 模式)");
  const nlohmann::json parent = requestMessages(3);
  // The node counts as done although its command was refused; its final text is what the parent
  // gets to read.
  EXPECT_THAT(parent.back()["content"].get<std::string>(),
              HasSubstr("  ✓ [n1] touch the file — could not touch it\n"));
}

TEST_F(TurnLoopTest, PlanModeRefusesChangesWithoutAsking) {
  const std::string target = file("plan.txt");
  script(CallsAnswer({{"w1", "Write", nlohmann::json({{"path", target}, {"content", "x"}}).dump()},
                      {"u1", "Update", nlohmann::json({{"path", target}, {"old", "x"}, {"new", "y"}}).dump()},
                      {"b1", "Bash", R"({"command":"true"})"}}));
  script(TextAnswer({"planned"}));

  const auto msgs = run(AgentMode::Plan, [](const ToolCallStartMsg&) -> bool {
    // Any approval request fails the test; answering true also lets the call go ahead, so a Write
    // would show in the file check at the end too.
    ADD_FAILURE() << "plan mode asked for approval";
    return true;
  });
  ASSERT_EQ(kind(msgs.back()), "Done");
  std::vector<std::string> results;
  for (const auto& m : msgs) {
    if (auto* r = std::get_if<ToolCallResultMsg>(&m)) {
      EXPECT_FALSE(r->Success);
      // Keeps the part up to the bracket, which names the tool; if there is no bracket, find gives
      // npos and the whole text stays.
      results.push_back(r->Output.substr(0, r->Output.find("(")));
    }
  }
  EXPECT_THAT(results, ElementsAre("当前是 plan 模式,禁止 Write", "当前是 plan 模式,禁止 Update",
                                   "当前是 plan 模式,禁止 Bash"));
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(TurnLoopTest, AnEndpointRefusingImagesGetsTheTextFormForTheRestOfTheTurn) {
  options_.Models.Flash.Vision = true;
  const std::string shot = file("shot.png");
  std::ofstream(shot) << "PNGDATA";
  ChatMessage withImage = user("what is in [Image #1]");
  withImage.ImagePaths = {shot};
  // Only the first request is refused. The turn asks again in text form instead of ending, and the
  // two later answers are queued for that and for the request after the batch.
  server_.Enqueue(kCompletions,
                  testing::Answer::Text(R"({"error":{"message":"this model does not support image input"}})", 400));
  script(CallsAnswer({{"n1", "Nope", "{}"}}));
  script(TextAnswer({"a cat"}));

  const auto msgs = run(AgentMode::Auto, nullptr, {withImage});
  ASSERT_EQ(kind(msgs.back()), "Done");
  const std::vector<std::string> seen = kinds(msgs);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "VisionUnsupported"), 1);
  // Before the refusal the content is an array with the image as its second part; afterwards it is
  // one string that names the file.
  EXPECT_EQ(requestMessages(0)[0]["content"][1]["type"], "image_url");
  for (size_t n : {1u, 2u}) {
    const std::string text = requestMessages(n)[0]["content"].get<std::string>();
    EXPECT_THAT(text, HasSubstr(shot)) << n;
    EXPECT_THAT(text, HasSubstr("你不是视觉模型")) << n;
  }
}

TEST_F(TurnLoopTest, SwitchModelOnceAndPendingTodosAreRemindedThreeTimes) {
  options_.Models.Pro = ModelEntry{server_.Url(""), "m-pro", "key", 0, 0, "", "", false};
  options_.ModelPin = "auto";
  script(CallsAnswer({{"s1", "SwitchModel", R"({"reason":"hard"})"},
                      {"s2", "SwitchModel", "{}"},
                      {"t1", "Todo", R"({"todos":[{"id":"1","content":"a","status":"pending"},)"
                                     R"({"id":"2","content":"b","status":"pending"}]})"}}));
  for (int i = 0; i < 4; ++i) script(TextAnswer({"finished?"}));

  const auto msgs = run();
  ASSERT_EQ(kind(msgs.back()), "Done");
  std::vector<std::string> switched, results;
  for (const auto& m : msgs) {
    if (auto* s = std::get_if<ModelSwitchMsg>(&m)) switched.push_back(s->Role + ":" + s->ModelID + ":" + s->Reason);
    if (auto* r = std::get_if<ToolCallResultMsg>(&m)) results.push_back(r->Output);
  }
  // The first entry is the announcement at the start of the turn, which gives no reason; the
  // second SwitchModel call adds none.
  EXPECT_THAT(switched, ElementsAre("flash:m-flash:", "pro:m-pro:hard"));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[1], "已经在 pro 模型,无需切换。继续完成任务即可。");
  EXPECT_THAT(results[2], StartsWith("待办已更新:0/2 完成。"));
  EXPECT_EQ(server_.Requests().size(), 5u);  // three reminders, then the turn may end
  const nlohmann::json lastRequest = requestMessages(4);
  EXPECT_EQ(nlohmann::json::parse(server_.Requests()[4].body)["model"], "m-pro");
  EXPECT_THAT(lastRequest.back()["content"].get<std::string>(), StartsWith("(待办还有 2 项未完成"));
}

// Compaction between the requests of one turn, driven by the prompt size
// the endpoint reports: when it is tried, what a failure does to the next
// tries, when it switches itself off, and where the low-budget notice falls.
// Every answer reports 500 prompt tokens against a trigger of 400 (window
// 1000) or 5000 against 4000 (window 10000).
TEST_F(TurnLoopTest, CompactionInsideATurn) {
  // The static counter gives each call an id of its own across all cases.
  auto call = [](int64_t prompt) {
    static int n = 0;
    return ModelAnswer(ScriptedAnswer{.calls = {{"c" + std::to_string(++n), "Nope", "{}"}}, .prompt_tokens = prompt});
  };
  auto text = [](int64_t prompt) { return ModelAnswer(ScriptedAnswer{.pieces = {"done"}, .prompt_tokens = prompt}); };
  const testing::Answer summary = testing::Answer::Text(
      nlohmann::json{{"choices", {{{"message", {{"content", "摘要:先前的工作\n最后模式: auto"}}}}}}}.dump());
  std::string words;
  for (int i = 0; i < 200; ++i) words += "word ";
  struct Case {
    const char* name;
    int64_t window, maxTokens;
    std::vector<ChatMessage> history;
    // Includes the summariser's answer where one is asked for. A compaction that fails takes no
    // answer from the queue, which is why the first case has four answers and four Usage messages.
    std::vector<testing::Answer> script;
    // Other message kinds are left out. In the second case the first failure follows answer 1 and
    // the next try comes after answer 5, with no try after answers 2 to 4.
    std::vector<std::string> want;
  } cases[] = {
      {"too few turns: tried once, then never again", 1000, 0, {user("do it")},
       {call(500), call(500), call(500), text(500)},
       {"Usage", "Compacting", "CompactFailed(final)", "Usage", "Usage", "Usage"}},
      {"nothing to cut: tried again on the fourth iteration after the failure", 10000, 0,
       {user("a"), {.Role = "assistant", .Content = "b"}, user("do it")},
       {call(5000), call(5000), call(5000), call(5000), call(5000), call(5000), text(5000)},
       {"Usage", "Compacting", "CompactFailed(retrying)", "Usage", "Usage", "Usage", "Usage", "Compacting",
        "CompactFailed(retrying)", "Usage", "Usage"}},
      {"compacted, then off: the fresh prompt alone is over the trigger", 1000, 0,
       {user("start"), {.Role = "assistant", .Content = "ok"}, user("do it " + words)},
       {call(500), summary, call(500), text(500)},
       {"Usage", "Compacting", "Compacted(1)", "Usage", "Usage"}},
      {"an output limit the window cannot hold: one notice before the first request", 1000, 4096, {user("do it")},
       {call(500), call(500), text(500)},
       {"BudgetLow", "Usage", "Compacting", "CompactFailed(final)", "Usage", "Usage"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server is shared by all cases and its list of requests keeps growing, so positions are
    // counted from here.
    const size_t before = server_.Requests().size();
    const size_t scripted = c.script.size();
    for (testing::Answer& a : c.script) script(std::move(a));
    options_.Models.Flash.ContextWindow = c.window;
    options_.Models.Flash.MaxTokens = c.maxTokens;
    TurnStream turn = StartStream(base::Context::Background(), c.history, AgentMode::Auto, dir_.string(), options_);
    std::vector<std::string> seen;
    std::string lastKind;
    while (auto m = turn.Listen()) {
      lastKind = kind(*m);
      if (auto* f = std::get_if<CompactFailedMsg>(&*m)) {
        seen.push_back(f->Retrying ? "CompactFailed(retrying)" : "CompactFailed(final)");
      } else if (auto* d = std::get_if<CompactedMsg>(&*m)) {
        seen.push_back("Compacted(" + std::to_string(d->Turns) + ")");
      } else if (lastKind == "Usage" || lastKind == "Compacting" || lastKind == "BudgetLow") {
        seen.push_back(lastKind);
      }
    }
    EXPECT_EQ(lastKind, "Done");
    EXPECT_EQ(seen, c.want);
    // Each queued answer must have been used, as one left over would be served to the next case.
    ASSERT_EQ(server_.Requests().size() - before, scripted);
    if (std::find(seen.begin(), seen.end(), "Compacted(1)") != seen.end()) {
      // The request after the summariser's starts from the summary.
      const nlohmann::json next = requestMessages(before + 2);
      EXPECT_THAT(next[0]["content"].get<std::string>(), HasSubstr("摘要:先前的工作"));
      // With its quotes the pattern matches a whole JSON string equal to start, not the word
      // inside a longer text.
      EXPECT_THAT(next.dump(), ::testing::Not(HasSubstr("\"start\"")));
    }
  }
}

TEST(ClampMaxTokensTest, LowersTheLimitToWhatTheWindowLeaves) {
  ChatMessage m;
  m.Role = "user";
  m.Content = "some words to weigh in the window";
  const int64_t used = EstimateHistoryTokens({m});
  ASSERT_GT(used, 0);
  struct Case {
    const char* name;
    // For a window of 1000 and an estimate of 10, the 5 % reserve is 50 and the result 940.
    // Without room the limit stops at 1, since 0 would read as not configured.
    int64_t max, w, want;
  } cases[] = {
      {"not configured", 0, 65536, 0},
      {"window unknown", 8192, 0, 8192},
      {"room enough", 8192, 65536, 8192},
      {"room below the limit, 5 % kept back", 8192, 1000, 1000 - used - 50},
      {"no room left", 8192, used, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(clampMaxTokens(c.max, c.w, {m}), c.want) << c.name;
}

}  // namespace
}  // namespace mivra::agent
